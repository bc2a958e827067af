#include "settings/ini_disk.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {

namespace {

[[noreturn]] void fail_open(const std::string& path) {
    throw std::runtime_error("Unable to open file \"" + path + "\"");
}

[[noreturn]] void fail_create(const std::string& path) {
    throw std::runtime_error("Unable to create file \"" + path + "\"");
}

[[noreturn]] void fail_write() {
    throw std::runtime_error("Stream write error");
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Devices and pipes cannot be synced; that says nothing about whether the bytes arrived.
bool sync_file(int fd) {
    return fsync(fd) == 0 || errno == EINVAL;
}

// "dir/" for "dir/name", "" for a bare name, so that a temporary name can be put in front.
std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a symbolic link leads to, even when that file does not exist yet: replacing the
// link itself would cut it off from the settings the user keeps elsewhere.
std::string follow_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buf[PATH_MAX];
        ssize_t n = readlink(current.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return current;
        std::string target(buf, static_cast<size_t>(n));
        current = target.front() == '/' ? target : dir_of(current) + target;
    }
    return current;  // a loop: stat() then reports ELOOP
}

mode_t creation_mask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(&line[6], 0, 8));
    // Without /proc the mask can only be read by setting it; the program has a single thread.
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// The old way, kept for a file that can be written but not replaced: it can leave a short file.
void write_in_place(const std::string& path, const std::string& target, std::string_view text) {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail_create(path);
    bool written = write_all(fd, text) && sync_file(fd);
    if (close(fd) != 0 || !written) fail_write();
}

// Removes the temporary file unless it was renamed into place.
class TempFile {
  public:
    TempFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& name() const { return name_; }
    bool close_checked() {
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }
    void keep() { done_ = true; }
    void discard() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (!done_) unlink(name_.c_str());
        done_ = true;
    }

  private:
    std::string name_;
    int fd_;
    bool done_ = false;
};

}  // namespace

std::optional<std::string> read_ini_text(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fail_open(path);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            fail_open(path);  // a directory opens but does not read
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

void write_ini_text(const std::string& path, std::string_view text) {
    const std::string target = follow_links(path);
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) fail_create(path);
    if (exists) {
        // A device or a pipe stands in for the file on purpose and must not be replaced.
        if (!S_ISREG(old.st_mode)) return write_in_place(path, target, text);
        // rename() would replace a read-only file; the effective ids give root its usual way.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail_create(path);
    }

    std::string name = dir_of(target) + "." + base_of(target) + ".XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    // A writable file in a directory we may not add to can still be written.
    if (fd < 0) return write_in_place(path, target, text);
    TempFile temp(std::move(name), fd);

    if (exists) {
        // A file shared with another owner keeps its owner, or we write in place.
        struct stat mine;
        if (fstat(fd, &mine) != 0) fail_create(path);
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            fchown(fd, old.st_uid, old.st_gid) != 0) {
            temp.discard();
            return write_in_place(path, target, text);
        }
    }
    // After fchown(), which may clear the set-id bits.
    if (fchmod(fd, exists ? (old.st_mode & 07777) : (0666 & ~creation_mask())) != 0)
        fail_create(path);

    if (!write_all(fd, text) || !sync_file(fd)) fail_write();
    if (!temp.close_checked()) fail_write();
    if (rename(temp.name().c_str(), target.c_str()) != 0) fail_create(path);
    temp.keep();

    // The new name is in place already: a directory that cannot be opened or synced is no
    // reason to report the save as failed.
    std::string dir = dir_of(target);
    int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        close(dir_fd);
    }
}

}  // namespace quorvel
