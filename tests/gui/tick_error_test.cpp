// An error that escapes a real timer tick, on the running program: the report comes up from the
// event loop and the watch goes on behind it. Each case runs the program in a child process of its
// own, so that the process ending is observed for real; ticks come from the clock.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "gui/gui_support.hpp"
#include "net/loopback_server.hpp"

namespace {

using quorvel::test::RecordingServer;
using quorvel::test::Sandbox;
using quorvel::test::Scripted;

Scripted address_page(const std::string& address) {
    std::string body = "addr=" + address + ";";
    return Scripted{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body};
}

bool message_box_showing() {
    GList* windows = gtk_window_list_toplevels();
    bool showing = false;
    for (GList* w = windows; w; w = w->next)
        showing |= GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data));
    g_list_free(windows);
    return showing;
}

struct Case {
    const char* name;
    bool changing_address;  // the page answers a new address on every request
    bool in_about;          // the ticks come while the About window is showing
    int answer_after;       // the report is answered OK once this tick is done
    int exit_code;
    const char* record;
    int lookups;
};

int g_ticks = 0;
const Case* g_case = nullptr;
FILE* g_record = nullptr;

// The program as a user starts it, refreshing every 2 s: the watch starts itself, the bar reads
// 1000, 2000 and, held at its maximum, 2000 again, the lookup comes on tick 4, and every log
// line after the start-up one fails ("none" does not exist).
// The child records each tick ("t<n>:" before, the bar's position and the address after), the
// report's first line, what was on screen while it was up ("up", "about") and "ok" when a tick
// answers it; the tick after `answer_after` ends it with exit code 7. Nothing but the running
// loops delivers the ticks.
[[noreturn]] void run_program(const Sandbox& sandbox, const Case& c) {
    g_case = &c;
    g_record = fopen(sandbox.path("record").c_str(), "w");
    setvbuf(g_record, nullptr, _IONBF, 0);
    alarm(60);  // a stuck child must not hang the suite
    int argc = 0;
    char** argv = nullptr;
    tk::Application::Initialize(&argc, &argv);
    quorvel::SetExecutableDirForTesting(sandbox.dir().string() + "/");

    tk::SetMessageBoxAnswerer([](const tk::MessageBoxRequest& r) {
        fprintf(g_record, "box:%s|", r.text.substr(0, r.text.find('\r')).c_str());
        // Looked at from inside the report's own loop; left up until a later tick answers it.
        g_idle_add(
            +[](gpointer) -> gboolean {
                fprintf(g_record, "%s%s|", message_box_showing() ? "up" : "not up",
                        FormAbout->Visible() ? " about" : "");
                return FALSE;
            },
            nullptr);
        return tk::ModalResult::Pending;
    });

    tk::Application::CreateForm(FormMain);
    tk::Application::CreateForm(FormAbout);
    std::function<void()> tick = FormMain->Timer.OnTimer;
    FormMain->Timer.OnTimer = [tick] {
        fprintf(g_record, "t%d:", ++g_ticks);
        tick();
        fprintf(g_record, "%d %s|", FormMain->ProgressBar->Position(),
                FormMain->EditWANIP->Text().c_str());
        if (g_ticks == g_case->answer_after) {
            fputs("ok|", g_record);
            tk::AnswerMessageBox(tk::ModalResult::OK);
        }
        if (g_ticks > g_case->answer_after) {
            if (FormAbout->Visible()) fputs("about|", g_record);
            _exit(7);
        }
    };
    if (c.in_about)
        g_idle_add(
            +[](gpointer) -> gboolean {
                FormMain->ButtonAbout->Click();
                fputs("about closed|", g_record);
                return FALSE;
            },
            nullptr);
    tk::Application::Run();
    fputs("main loop ended|", g_record);
    _exit(8);
}

TEST(TickError, ReportComesFromTheRunningLoopAndTheWatchGoesOnBehindIt) {
    const Case cases[] = {
        {"a second failing line while the report shows ends the program", true, false, 99, 0,
         "t1:1000 |t2:2000 |t3:2000 |t4:box:File not found.|up|"
         "t5:1000 198.51.100.1|t6:2000 198.51.100.1|t7:2000 198.51.100.1|t8:",
         2},
        {"with the same address the report stays; OK goes on", false, false, 8, 7,
         "t1:1000 |t2:2000 |t3:2000 |t4:box:File not found.|up|"
         "t5:1000 203.0.113.7|t6:2000 203.0.113.7|t7:2000 203.0.113.7|t8:1000 203.0.113.7|ok|"
         "t9:2000 203.0.113.7|",
         2},
        {"ticks delivered in the About window's loop", false, true, 8, 7,
         "t1:1000 |t2:2000 |t3:2000 |t4:box:File not found.|up about|"
         "t5:1000 203.0.113.7|t6:2000 203.0.113.7|t7:2000 203.0.113.7|t8:1000 203.0.113.7|ok|"
         "t9:2000 203.0.113.7|about|",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.write("icon.ico", Sandbox::read_file(std::string(QUORVEL_TEST_DATA) +
                                                     "/../resources/icon.ico"));
        // The child is forked before the server's thread exists: a fork taken while another
        // thread holds the allocator's lock leaves the child stuck on its first allocation. It
        // waits on the pipe until its settings, which name the server, are written.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char ready = 0;
            if (read(go[0], &ready, 1) != 1) _exit(9);
            run_program(sandbox, c);
        }
        close(go[0]);
        std::atomic<int> served{0};
        RecordingServer server([&](const std::string&) {
            int n = ++served;
            return address_page(c.changing_address ? "198.51.100." + std::to_string(n)
                                                   : "203.0.113.7");
        });
        sandbox.write("QuorvelSettings.ini",
                      "[Settings]\nRefreshEvery=2\nAutoLog=-1\n"
                      "LogFilename=none/log.txt\nwww1=" +
                          server.site() +
                          "\nstartparse1=#addr=#\nendparse1=#;#\n"
                          "www2=127.0.0.1:1\n");
        EXPECT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), c.exit_code);
        EXPECT_EQ(sandbox.read("record"), c.record);
        EXPECT_EQ(server.connections(), c.lookups);
        EXPECT_FALSE(sandbox.exists("none"));
    }
}

}  // namespace
