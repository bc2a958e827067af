// The standard error report, each case in a child process of its own so that the process
// ending is observed for real.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/sandbox.hpp"
#include "toolkit/application.hpp"
#include "toolkit/message_box.hpp"

namespace {

using quorvel::test::Sandbox;

struct Outcome {
    int exit_code;
    std::string record;  // what the child wrote: the box it saw, then "after" if it went on
};

// Runs `scenario` in a child that owns its own GTK connection. The child appends to a record
// file; returning from the scenario exits with 7.
Outcome run_child(const std::function<void(FILE*)>& scenario) {
    Sandbox sandbox;
    std::string record = sandbox.path("record");
    pid_t pid = fork();
    if (pid == 0) {
        FILE* out = fopen(record.c_str(), "w");
        setvbuf(out, nullptr, _IONBF, 0);
        int argc = 0;
        char** argv = nullptr;
        tk::Application::Initialize(&argc, &argv);
        scenario(out);
        fputs("after", out);
        _exit(7);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), sandbox.read("record")};
}

void answer_with(tk::ModalResult answer, FILE* out) {
    tk::SetMessageBoxAnswerer([answer, out](const tk::MessageBoxRequest& r) {
        fprintf(out, "title=%s|icon=%d|buttons=%zu|default=%d|text=%s|", r.title.c_str(),
                static_cast<int>(r.icon), r.buttons.size(), static_cast<int>(r.default_button),
                r.text.c_str());
        return answer;
    });
}

TEST(ErrorReport, TextAddsAFullStopOnlyWhenMissing) {
    const std::pair<const char*, const char*> cases[] = {
        {"Access denied", "Access denied."},
        {"Disk Full.", "Disk Full."},
        {"\"word\" is an invalid integer", "\"word\" is an invalid integer."},
        {"", ""},
    };
    const std::string tail =
        "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";
    for (auto [message, shown] : cases)
        EXPECT_EQ(tk::error_report_text(message), std::string(shown) + tail) << message;
}

TEST(ErrorReport, OkGoesOnWithTheStateAsLeft) {
    Outcome o = run_child([](FILE* out) {
        answer_with(tk::ModalResult::OK, out);
        int state = 0;
        tk::guarded([&] {
            state = 1;
            throw std::runtime_error("Access denied");
            state = 2;
        });
        fprintf(out, "state=%d|", state);
    });
    EXPECT_EQ(o.exit_code, 7);
    EXPECT_EQ(o.record,
              "title=error_report_test|icon=0|buttons=2|default=1|text=Access denied.\r\r"
              "Press OK to ignore and risk data corruption.\rPress Cancel to kill the program.|"
              "state=1|after");
}

TEST(ErrorReport, CancelOrClosingTheBoxEndsTheProcessAtOnceWithCodeZero) {
    for (tk::ModalResult answer : {tk::ModalResult::Cancel, tk::ModalResult::Closed}) {
        Outcome o = run_child([answer](FILE* out) {
            answer_with(answer, out);
            tk::guarded([] { throw std::runtime_error("File not found"); });
        });
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(o.record.find("after"), std::string::npos) << o.record;
        EXPECT_NE(o.record.find("text=File not found."), std::string::npos);
    }
}

TEST(ErrorReport, AnErrorWhileAReportIsShowingEndsTheProcess) {
    Outcome o = run_child([](FILE* out) {
        tk::SetMessageBoxAnswerer([out](const tk::MessageBoxRequest& r) {
            fprintf(out, "box:%s|", r.text.substr(0, r.text.find('\r')).c_str());
            // Another handler fails while this box is up (it runs inside the box's loop).
            g_idle_add(
                +[](gpointer) -> gboolean {
                    tk::guarded([] { throw std::runtime_error("second"); });
                    return FALSE;
                },
                nullptr);
            return tk::ModalResult::OK;
        });
        tk::guarded([] { throw std::runtime_error("first"); });
    });
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.record, "box:first.|");
}

}  // namespace
