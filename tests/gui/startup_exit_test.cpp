// Start-up and exit on the real main window: which log gets the start line, the auto-start state,
// the exit question, and what a failed start leaves behind.
#include "gui/gui_support.hpp"
#include "net/loopback_server.hpp"

namespace {

using quorvel::test::AppFixture;
using quorvel::test::BoxAnswers;

class Startup : public AppFixture {
  protected:
    // Manual ticks are switched on after the base setup and off after the base teardown, so they
    // cover every form a test creates.
    void SetUp() override {
        AppFixture::SetUp();
        tk::Timer::SetManualTicksForTesting(true);
    }
    void TearDown() override {
        AppFixture::TearDown();
        tk::Timer::SetManualTicksForTesting(false);
    }
    // This returns the message's first line, up to the first carriage return.
    static std::string first_line(const tk::MessageBoxRequest& r) {
        return r.text.substr(0, r.text.find('\r'));
    }
};

// The server answers every request with HTTP 500 and is there only to count connections.
TEST_F(Startup, StartLineGoesToTheDesignedLogAndAutoStartAddsNone) {
    quorvel::test::RecordingServer server(
        [](const std::string&) { return quorvel::test::Scripted{"HTTP/1.1 500 No\r\n\r\n"}; });
    sandbox.write("QuorvelSettings.ini",
                  "[Settings]\nRefreshEvery=7\nAutoLog=-1\nLogFilename=other.txt\nwww1=" +
                      server.site() + "\n");
    create();
    // The start line goes to the designed MyIPsLog.txt rather than the configured other.txt. With
    // RefreshEvery=7, auto-start sets the bar to 0..7000 and its position to 0.
    EXPECT_EQ(events("MyIPsLog.txt"), std::vector<std::string>{"Quorvel Started  "});
    EXPECT_FALSE(sandbox.exists("other.txt"));
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Stop Logging");
    EXPECT_TRUE(form->Timer.Enabled());
    EXPECT_EQ(form->ProgressBar->Min(), 0);
    EXPECT_EQ(form->ProgressBar->Max(), 7000);
    EXPECT_EQ(form->ProgressBar->Position(), 0);
    EXPECT_EQ(ElapsedMs, 0);
    EXPECT_EQ(form->EditWANIP->Text(), "");
    EXPECT_EQ(form->current_event(), "Quorvel Started");
    EXPECT_EQ(form->previous_event(), "");
    EXPECT_EQ(server.connections(), 0) << "no lookup at start-up";
    EXPECT_EQ(form->TrayIcon.Hint(), "Quorvel");
    EXPECT_FALSE(form->TrayIcon.Visible());

    // Later lines go to the configured log.
    form->ButtonStartLogging->Click();
    // The click stops logging, and now that the settings are loaded, the stop line goes to
    // other.txt.
    EXPECT_EQ(events("other.txt"), std::vector<std::string>{"Quorvel Stopped  "});
    EXPECT_EQ(events("MyIPsLog.txt").size(), 1u);
}

TEST_F(Startup, WithoutAutoLogTheWatchStaysOffAtItsDesignedRange) {
    sandbox.write("QuorvelSettings.ini", "[Settings]\nRefreshEvery=7\nAutoLog=0\n");
    create();
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Start Logging");
    EXPECT_FALSE(form->Timer.Enabled());
    EXPECT_EQ(form->ProgressBar->Min(), 0);
    // Without auto-start, the bar keeps its designed range of 0..100 even though the interval is
    // 7.
    EXPECT_EQ(form->ProgressBar->Max(), 100);
    EXPECT_EQ(events("MyIPsLog.txt"), std::vector<std::string>{"Quorvel Started  "});
}

TEST_F(Startup, AnsweringNoChangesNothing) {
    sandbox.write("QuorvelSettings.ini", "[Settings]\nRefreshEvery=7\nAutoLog=0\n");
    create();
    form->Show();
    form->EditWANIP->SetText("203.0.113.5");
    // The log is read before Close so that the test can show the No answer added nothing to it.
    std::string log = sandbox.read("MyIPsLog.txt");
    BoxAnswers no(tk::ModalResult::No);
    form->Close();
    // Exactly one box is asked: the Yes/No exit question with Yes as its default.
    ASSERT_EQ(no.asked.size(), 1u);
    const tk::MessageBoxRequest& q = no.asked[0];
    EXPECT_EQ(q.title, "Exit");
    EXPECT_EQ(q.text, "Are you sure that you want to exit?");
    EXPECT_EQ(q.icon, tk::MessageIcon::Question);
    EXPECT_EQ(q.buttons, (std::vector<tk::ModalResult>{tk::ModalResult::Yes, tk::ModalResult::No}));
    EXPECT_EQ(q.default_button, tk::ModalResult::Yes);
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->EditWANIP->Text(), "203.0.113.5");
    EXPECT_EQ(form->current_event(), "Quorvel Started");
    EXPECT_EQ(sandbox.read("MyIPsLog.txt"), log);
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"), "[Settings]\nRefreshEvery=7\nAutoLog=0\n");
}

// With no settings file, a Yes answer hides the window and clears the WAN IP edit. It then writes
// the stop line and saves every control in a fixed key order.
TEST_F(Startup, AnsweringYesWritesTheStopLineThenSavesTheControls) {
    create();
    form->Show();
    form->EditWANIP->SetText("203.0.113.5");
    form->EditLogName->SetText("MyIPsLog.txt");
    form->SpinEditRefresh->SetValue(12);
    BoxAnswers yes(tk::ModalResult::Yes);
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->EditWANIP->Text(), "");
    EXPECT_EQ(events("MyIPsLog.txt").back(), "Quorvel Stopped  ");
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"),
              "[Settings]\nRefreshEvery=12\nAutoLog=0\nLogFilename=MyIPsLog.txt\nwww1=0\n"
              "startparse1=0\nendparse1=0\nwww2=0\nstartparse2=0\nendparse2=0\n");
}

TEST_F(Startup, MissingIconIsReportedBeforeTheWindowAndLeavesThePlaceholders) {
    sandbox.write("QuorvelSettings.ini",
                  "[Settings]\nRefreshEvery=7\nAutoLog=-1\nwww1=kept.example\n");
    BoxAnswers ok(tk::ModalResult::OK);
    bool window_visible_at_report = true;
    // This answerer replaces the one installed by `ok`, but it still records into ok.asked. It
    // also notes whether the main window was showing when the box appeared.
    tk::SetMessageBoxAnswerer([&](const tk::MessageBoxRequest& r) {
        ok.asked.push_back(r);
        window_visible_at_report = FormMain->Visible();
        return tk::ModalResult::OK;
    });
    // Without icon.ico, start-up stops at the report. The settings are not loaded, no start line
    // is written and auto-start never happens. The tray keeps its designed 48-pixel image and has
    // an empty hint.
    create(/*with_icon=*/false);
    ASSERT_EQ(ok.asked.size(), 1u);
    EXPECT_EQ(first_line(ok.asked[0]), "Unable to open file \"" + sandbox.path("icon.ico") + "\".");
    // The box title is the running executable's name.
    EXPECT_EQ(ok.asked[0].title, "startup_exit_test");
    EXPECT_FALSE(window_visible_at_report);
    EXPECT_EQ(form->EditWWW1->Text(), "EditWWW1");
    EXPECT_EQ(form->EditStartParse1->Text(), "Edit1");
    EXPECT_EQ(form->SpinEditRefresh->Value(), 30);
    EXPECT_TRUE(form->CheckBoxAutomaticLogging->Checked());
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Start Logging");
    EXPECT_FALSE(form->Timer.Enabled());
    EXPECT_EQ(form->current_event(), "");
    EXPECT_EQ(form->TrayIcon.Hint(), "");
    EXPECT_EQ(form->TrayIcon.image().width(), 48) << "the designed tray image stays";
    EXPECT_FALSE(sandbox.exists("MyIPsLog.txt")) << "no start line";

    // Starting by hand still works, and the start line it writes is the first line in the log.
    form->ButtonStartLogging->Click();
    EXPECT_TRUE(form->Timer.Enabled());
    EXPECT_EQ(events("MyIPsLog.txt"), std::vector<std::string>{"Quorvel Started  "});
}

// The controls were never loaded and the user changed none of them, so a confirmed exit writes
// only the stop line and leaves the settings file as it was.
TEST_F(Startup, AfterAFailedStartAnExitDoesNotSaveThePlaceholders) {
    const std::string ini = "[Settings]\nRefreshEvery=7\nAutoLog=-1\nwww1=kept.example\n";
    sandbox.write("QuorvelSettings.ini", ini);
    BoxAnswers ok(tk::ModalResult::OK);
    create(/*with_icon=*/false);
    ok.set(tk::ModalResult::Yes);
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(events("MyIPsLog.txt"), std::vector<std::string>{"Quorvel Stopped  "});
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"), ini);
}

// Once the user edits one control, a confirmed exit saves all of them, including the designed
// interval 30 in place of the file's 7.
TEST_F(Startup, AfterAFailedStartAnExitSavesOnceTheUserChangedASetting) {
    sandbox.write("QuorvelSettings.ini",
                  "[Settings]\nRefreshEvery=7\nAutoLog=-1\nwww1=kept.example\n");
    BoxAnswers ok(tk::ModalResult::OK);
    create(/*with_icon=*/false);
    gtk_entry_set_text(GTK_ENTRY(form->EditWWW1->widget()), "typed.example");  // as the user types
    ok.set(tk::ModalResult::Yes);
    form->Close();
    std::string saved = sandbox.read("QuorvelSettings.ini");
    EXPECT_NE(saved.find("www1=typed.example\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("RefreshEvery=30\n"), std::string::npos) << saved;
}

// Failing to write the start line is reported and the settings load is skipped. The current event
// and the tray hint are still set.
TEST_F(Startup, AnUnwritableLogSkipsTheLoadAndKeepsTheWindowOpenAtExit) {
    // A directory where the log should be cannot be opened for appending, even by root.
    std::filesystem::create_directory(sandbox.dir() / "MyIPsLog.txt");
    const std::string ini = "[Settings]\nRefreshEvery=7\nAutoLog=-1\nwww1=kept.example\n";
    sandbox.write("QuorvelSettings.ini", ini);
    BoxAnswers ok(tk::ModalResult::OK);
    create();
    ASSERT_EQ(ok.asked.size(), 1u);
    EXPECT_EQ(first_line(ok.asked[0]), "Access denied.");
    EXPECT_EQ(form->EditWWW1->Text(), "EditWWW1") << "the load was skipped";
    EXPECT_FALSE(form->Timer.Enabled());
    EXPECT_EQ(form->current_event(), "Quorvel Started");
    EXPECT_EQ(form->TrayIcon.Hint(), "Quorvel");

    form->Show();
    ok.set(tk::ModalResult::Yes);  // the exit question...
    tk::SetMessageBoxAnswerer([&](const tk::MessageBoxRequest& r) {
        ok.asked.push_back(r);
        return r.title == "Exit" ? tk::ModalResult::Yes
                                 : tk::ModalResult::OK;  // ...then the report
    });
    form->Close();
    // The boxes are the start-up report, the exit question and the report of the failed stop line.
    // The failed stop line stops the close before anything is saved.
    ASSERT_EQ(ok.asked.size(), 3u);
    EXPECT_EQ(first_line(ok.asked[2]), "Access denied.");
    EXPECT_TRUE(form->Visible()) << "the close did not happen";
    EXPECT_EQ(form->current_event(), "Quorvel Stopped");
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"), ini) << "nothing saved";
}

}  // namespace
