// A desktop of a test's own: a private X server with a real window manager, and the settings a
// desktop hands out (an XSETTINGS daemon, X resources). Checks that need GTK on that desktop run
// in a child process of the test executable, since GTK keeps to the display it started on.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/sandbox.hpp"

// Xlib's macros clash with GoogleTest's names: include it last.
#include <X11/Xlib.h>

namespace quorvel::test {

class Desktop {
  public:
    // `wm` names a window manager from Debian ("openbox", "metacity").
    Desktop(const std::string& wm, const std::string& screen = "1600x1200x24") {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        std::string fd = std::to_string(fds[1]);
        pid_t xvfb = spawn(
            {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            ADD_FAILURE() << "Xvfb did not start";
            return;
        }
        (void)xvfb;
        display_ = ":" + number;
        x_ = XOpenDisplay(display_.c_str());
        if (!x_) {
            ADD_FAILURE() << "cannot open " << display_;
            return;
        }
        spawn({wm}, -1, /*env_display=*/true);
        if (!wait_for([&] { return root_property("_NET_SUPPORTING_WM_CHECK"); }))
            ADD_FAILURE() << wm << " did not come up";
    }
    ~Desktop() {
        if (x_) XCloseDisplay(x_);
        for (auto it = procs_.rbegin(); it != procs_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const std::string& display() const { return display_; }
    bool ready() const { return x_ != nullptr; }

    // Runs an XSETTINGS daemon with `config` (xsettingsd's format) until the desktop ends.
    void xsettings(const std::string& config) {
        files_.write("xsettingsd.conf", config);
        spawn({"xsettingsd", "-c", files_.path("xsettingsd.conf")}, -1, true);
        Atom selection = XInternAtom(x_, "_XSETTINGS_S0", False);
        if (!wait_for([&] { return XGetSelectionOwner(x_, selection) != None; }))
            ADD_FAILURE() << "xsettingsd did not come up";
    }

    // Merges `resources` into the screen's X resources, as a desktop's session start does.
    void resources(const std::string& resources) {
        files_.write("Xresources", resources);
        int status = run({"xrdb", "-merge", files_.path("Xresources")});
        if (status != 0) ADD_FAILURE() << "xrdb failed: " << status;
    }

    // Runs a command on this desktop to its end; returns its exit status, its output in `output`.
    int run(const std::vector<std::string>& args, std::vector<std::string> env = {},
            std::string* output = nullptr) const {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        gchar** envp = g_get_environ();
        envp = g_environ_setenv(envp, "DISPLAY", display_.c_str(), TRUE);
        for (const auto& e : env) {
            size_t eq = e.find('=');
            envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
        }
        gchar* out = nullptr;
        gint status = -1;
        GError* error = nullptr;
        if (!g_spawn_sync(nullptr, argv.data(), envp,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                          nullptr, &out, nullptr, &status, &error)) {
            if (output) *output = error->message;
            g_error_free(error);
            g_strfreev(envp);
            return -1;
        }
        if (output) *output = out ? out : "";
        g_free(out);
        g_strfreev(envp);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t spawn(const std::vector<std::string>& args, int keep_fd, bool env_display = false) {
        pid_t pid = fork();
        if (pid == 0) {
            if (env_display) setenv("DISPLAY", display_.c_str(), 1);
            // Quiet: the daemons' chatter is not the test's output.
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keep_fd) close(fd);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        procs_.push_back(pid);
        return pid;
    }

    bool root_property(const char* name) {
        Atom atom = XInternAtom(x_, name, False), type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(x_, DefaultRootWindow(x_), atom, 0, 1, False, AnyPropertyType, &type,
                           &format, &n, &after, &data);
        if (data) XFree(data);
        return n > 0;
    }

    template <class F>
    static bool wait_for(F&& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string display_;
    Display* x_ = nullptr;
    std::vector<pid_t> procs_;
    Sandbox files_;
};

}  // namespace quorvel::test
