// Test helpers shared by the suites: a temporary directory per test and a way to run a check
// without root's privileges (the test machines run as root, where permission bits do not bind).
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace quorvel::test {

class Sandbox {
  public:
    Sandbox() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        dir_ = templ;
    }
    ~Sandbox() {
        std::error_code ec;
        // Restore write bits that a test removed, or remove_all cannot clear the tree.
        for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
            if (e.is_directory(ec)) chmod(e.path().c_str(), 0755);
        chmod(dir_.c_str(), 0755);
        std::filesystem::remove_all(dir_, ec);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string read(const std::string& name) const { return read_file(path(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

  private:
    std::filesystem::path dir_;
};

// Tests that give files to another user need root; without it they skip, saying so.
inline bool running_as_root() {
    return geteuid() == 0;
}

// Runs `body` in a forked child (for process-wide limits and identities) and returns the
// child's exit status: 0 when `body` returned true.
inline int run_in_child(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// As run_in_child, under an unprivileged user id: "nobody" when running as root (exit status 3
// or 4 when dropping root failed), else the caller's own. The sandbox directory must be
// reachable by that user.
inline int run_unprivileged(const std::function<bool()>& body) {
    if (!running_as_root()) return run_in_child(body);
    return run_in_child([&] {
        const passwd* nobody = getpwnam("nobody");
        uid_t uid = nobody ? nobody->pw_uid : 65534;
        gid_t gid = nobody ? nobody->pw_gid : 65534;
        if (setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
        if (geteuid() == 0) _exit(4);
        return body();
    });
}

}  // namespace quorvel::test
