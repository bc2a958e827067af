// Shared set-up of the GUI suites: GTK on the virtual X server, event pumping, answered boxes and
// a main window whose files live in a sandbox directory.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/about_window.hpp"
#include "app/exe_dir.hpp"
#include "app/main_window.hpp"
#include "support/sandbox.hpp"
#include "toolkit/application.hpp"
#include "toolkit/message_box.hpp"

namespace quorvel::test {

inline void init_gtk() {
    static bool done = [] {
        int argc = 0;
        char** argv = nullptr;
        tk::Application::Initialize(&argc, &argv);
        return true;
    }();
    (void)done;
}

// Handles every pending event, without waiting for new ones.
inline void pump() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Runs the event loop until `done` holds or `timeout` passes; returns whether it held.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) g_usleep(2000);
    }
    return true;
}

// Answers every message box with `answer` and records what was asked, for one test.
class BoxAnswers {
  public:
    explicit BoxAnswers(tk::ModalResult answer) : answer_(answer) {
        tk::SetMessageBoxAnswerer([this](const tk::MessageBoxRequest& r) {
            asked.push_back(r);
            return answer_;
        });
    }
    ~BoxAnswers() { tk::SetMessageBoxAnswerer(nullptr); }
    void set(tk::ModalResult answer) { answer_ = answer; }
    std::vector<tk::MessageBoxRequest> asked;

  private:
    tk::ModalResult answer_;
};

// A fresh main window (and About window) whose executable directory is a sandbox, created as the
// program entry creates them. `before_create` may prepare files in the sandbox first.
class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override { init_gtk(); }

    void create(bool with_icon = true) {
        if (with_icon)
            sandbox.write("icon.ico", Sandbox::read_file(std::string(QUORVEL_TEST_DATA) +
                                                         "/../resources/icon.ico"));
        quorvel::SetExecutableDirForTesting(sandbox.dir().string() + "/");
        ElapsedMs = 0;
        tk::Application::CreateForm(FormMain);
        tk::Application::CreateForm(FormAbout);
        form = FormMain;
    }

    void TearDown() override {
        tk::Application::DestroyForms();
        FormMain = nullptr;
        FormAbout = nullptr;
        quorvel::ClearExecutableDirForTesting();
        pump();
    }

    std::vector<std::string> log_lines(const std::string& name = "MyIPsLog.txt") const {
        std::vector<std::string> lines;
        std::string text = sandbox.read(name);
        size_t begin = 0;
        while (begin < text.size()) {
            size_t nl = text.find('\n', begin);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(begin, nl - begin));
            begin = nl + 1;
        }
        return lines;
    }

    // The log's lines without their date stamps.
    std::vector<std::string> events(const std::string& name = "MyIPsLog.txt") const {
        std::vector<std::string> out;
        for (const std::string& line : log_lines(name))
            out.push_back(line.substr(0, line.find("Date: ")));
        return out;
    }

    Sandbox sandbox;
    TFormMain* form = nullptr;
};

}  // namespace quorvel::test
