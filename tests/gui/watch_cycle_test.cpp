// The watch cycle on the real main window: tick arithmetic, the progress bar, the log lines it
// writes and what a failed write leaves behind. Ticks are delivered by calling the tick handler.
#include <mutex>

#include "gui/gui_support.hpp"
#include "net/loopback_server.hpp"

namespace {

using quorvel::test::AppFixture;
using quorvel::test::BoxAnswers;
using quorvel::test::RecordingServer;
using quorvel::test::Scripted;

// Serves "addr=<address>;" or, when the address is empty, an error answer.
class AddressServer {
  public:
    AddressServer()
        : server_([this](const std::string&) {
              std::lock_guard lock(mutex_);
              if (address_.empty())
                  return Scripted{"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"};
              std::string body = "addr=" + address_ + ";";
              return Scripted{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body};
          }) {}
    void serve(const std::string& address) {
        std::lock_guard lock(mutex_);
        address_ = address;
    }
    int hits() const { return server_.connections(); }
    std::string site() const { return server_.site(); }

  private:
    std::mutex mutex_;
    std::string address_ = "203.0.113.7";
    RecordingServer server_;
};

class WatchCycle : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Ticks come only from the test, never from the clock.
        tk::Timer::SetManualTicksForTesting(true);
        create();
        form->EditWWW1->SetText(server.site());
        form->EditStartParse1->SetText("#addr=#");
        form->EditEndParse1->SetText("#;#");
        form->EditWWW2->SetText("127.0.0.1:1");  // refused at once
        form->EditStartParse2->SetText("#addr=#");
        form->EditEndParse2->SetText("#;#");
        form->EditLogName->SetText("MyIPsLog.txt");
    }

    void TearDown() override {
        AppFixture::TearDown();
        tk::Timer::SetManualTicksForTesting(false);
    }

    void start(int interval) {
        form->SpinEditRefresh->SetValue(interval);
        if (form->ButtonStartLogging->Caption() != "Stop Logging")
            form->ButtonStartLogging->Click();
    }

    // Ticks `n` times; returns the tick numbers (1-based) on which a lookup ran.
    std::vector<int> tick(int n) {
        std::vector<int> lookups;
        for (int i = 1; i <= n; ++i) {
            int before = server.hits();
            // An escaping error goes to the error report, here at once rather than from the loop.
            tk::guarded([&] { form->TimerTimer(); });
            if (server.hits() != before) lookups.push_back(i);
        }
        return lookups;
    }

    AddressServer server;
};

TEST_F(WatchCycle, LookupsComeOnTheTickAfterTheCountPassesTheInterval) {
    struct Case {
        int interval;
        int ticks;
        std::vector<int> lookups;
    };
    const Case cases[] = {
        {30, 100, {32, 63, 94}},
        {1, 8, {3, 5, 7}},
        {2, 9, {4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        ElapsedMs = 0;
        start(c.interval);
        EXPECT_EQ(tick(c.ticks), c.lookups);
        form->ButtonStartLogging->Click();  // stop
    }
}

TEST_F(WatchCycle, CountSurvivesStopAndStart) {
    start(30);
    tick(15);
    EXPECT_EQ(ElapsedMs, 15000);
    form->ButtonStartLogging->Click();  // stop
    EXPECT_EQ(form->ProgressBar->Position(), 0);
    form->ButtonStartLogging->Click();  // start again
    EXPECT_EQ(form->ProgressBar->Position(), 0);
    EXPECT_EQ(form->ProgressBar->Max(), 30000);
    EXPECT_TRUE(tick(1).empty());
    EXPECT_EQ(form->ProgressBar->Position(), 16000);
    EXPECT_EQ(tick(16), std::vector<int>{16}) << "the 17th tick after the start";
}

TEST_F(WatchCycle, BarIsFullOnTheTwoTicksBeforeALookupAnd1000After) {
    start(30);
    tick(29);
    EXPECT_EQ(form->ProgressBar->Position(), 29000);
    tick(1);
    EXPECT_EQ(form->ProgressBar->Position(), 30000);
    tick(1);
    EXPECT_EQ(ElapsedMs, 31000);
    EXPECT_EQ(form->ProgressBar->Position(), 30000) << "held at the maximum";
    EXPECT_EQ(tick(1), std::vector<int>{1});
    EXPECT_EQ(form->ProgressBar->Position(), 1000);
    EXPECT_EQ(form->EditWANIP->Text(), "203.0.113.7");
}

TEST_F(WatchCycle, UserLoweringTheIntervalBelowTheCountLooksUpOnTheNextTick) {
    start(30);
    tick(10);
    // As the user types a new value: the change handler runs.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(form->SpinEditRefresh->widget()), 5);
    EXPECT_EQ(form->ProgressBar->Position(), 0);
    EXPECT_EQ(form->ProgressBar->Max(), 5000);
    EXPECT_TRUE(form->Timer.Enabled());
    EXPECT_EQ(ElapsedMs, 10000);
    EXPECT_EQ(tick(1), std::vector<int>{1});
}

TEST_F(WatchCycle, ChangingTheIntervalWhileStoppedResetsOnlyThePosition) {
    start(30);
    tick(5);
    form->ButtonStartLogging->Click();  // stop
    form->ProgressBar->SetPosition(4000);
    size_t lines = log_lines().size();
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(form->SpinEditRefresh->widget()), 7);
    EXPECT_EQ(form->ProgressBar->Position(), 0);
    EXPECT_EQ(form->ProgressBar->Max(), 30000);
    EXPECT_FALSE(form->Timer.Enabled());
    EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(WatchCycle, LogsOnlyChangesOfAddressOrConnection) {
    start(1);  // lookups on ticks 3, 5, 7, ...
    tick(1);
    auto lookup = [&](const std::string& address) {
        server.serve(address);
        ASSERT_EQ(tick(2).size(), 1u);
    };
    lookup("203.0.113.7");
    lookup("203.0.113.7");  // unchanged: no line
    lookup("");             // lost: one line
    lookup("");             // still lost: nothing
    lookup("203.0.113.7");  // back, same address: a line
    lookup("198.51.100.23");
    form->ButtonStartLogging->Click();  // stop
    BoxAnswers yes(tk::ModalResult::Yes);
    form->Close();  // a confirmed exit right after a Stop: a second stop line
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "Quorvel Started  ",  // start-up
                            "Quorvel Started  ",  // the Start button
                            "Connection Started with WAN IP : 203.0.113.7 ",
                            "Disconnection Started  ",
                            "Connection Started with WAN IP : 203.0.113.7 ",
                            "Connection Started with WAN IP : 198.51.100.23 ",
                            "Quorvel Stopped  ",
                            "Quorvel Stopped  ",
                        }));
    for (const std::string& line : log_lines())
        EXPECT_TRUE(line.find(" Date: ") != std::string::npos &&
                    line.find("] Time: ") != std::string::npos)
            << line;
}

TEST_F(WatchCycle, StartWritesNothingWhenOneLookupRepeatedTheAddressBeforeIt) {
    start(1);
    tick(3);                            // the first lookup: 203.0.113.7
    form->ButtonStartLogging->Click();  // stop
    form->ButtonStartLogging->Click();  // start: a line, the address before the lookup was empty
    tick(2);                            // exactly one lookup, the same address
    form->ButtonStartLogging->Click();  // stop
    size_t stopped = log_lines().size();
    form->ButtonStartLogging->Click();  // start
    EXPECT_EQ(form->previous_event(), "Quorvel Started");
    EXPECT_EQ(log_lines().size(), stopped);
    EXPECT_EQ(events().back(), "Quorvel Stopped  ");
    EXPECT_EQ(form->EditWANIP->Text(), "");
}

TEST_F(WatchCycle, EditingTheLogNameSendsTheNextLineToTheNewFile) {
    start(1);
    tick(3);
    size_t old_lines = log_lines().size();
    form->EditLogName->SetText("sub-new.txt");
    server.serve("198.51.100.7");
    tick(2);
    EXPECT_EQ(log_lines().size(), old_lines);
    EXPECT_EQ(events("sub-new.txt"),
              std::vector<std::string>{"Connection Started with WAN IP : 198.51.100.7 "});
}

TEST_F(WatchCycle, AFailedLineInATickIsLostAndTheCountStaysZero) {
    start(1);
    tick(3);
    form->EditLogName->SetText("missing-dir/log.txt");
    server.serve("198.51.100.7");
    BoxAnswers ok(tk::ModalResult::OK);
    tick(1);  // count 1000: no lookup
    int position = form->ProgressBar->Position();
    EXPECT_EQ(tick(1), std::vector<int>{1});
    ASSERT_EQ(ok.asked.size(), 1u);
    EXPECT_EQ(ok.asked[0].text.substr(0, ok.asked[0].text.find('\r')), "File not found.");
    EXPECT_EQ(ElapsedMs, 0);
    EXPECT_EQ(form->ProgressBar->Position(), position);
    EXPECT_EQ(form->EditWANIP->Text(), "198.51.100.7");
    EXPECT_EQ(form->current_ip(), "198.51.100.7");
    // The line is lost for good: the next lookup of the same address writes nothing.
    form->EditLogName->SetText("MyIPsLog.txt");
    size_t lines = log_lines().size();
    EXPECT_EQ(tick(3), std::vector<int>{3}) << "one tick later than usual";
    EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(WatchCycle, FailedStartAndStopLinesKeepTheirStateChanges) {
    BoxAnswers ok(tk::ModalResult::OK);
    form->EditLogName->SetText("");  // the directory itself
    form->SpinEditRefresh->SetValue(3);
    form->ButtonStartLogging->Click();
    ASSERT_EQ(ok.asked.size(), 1u);
    EXPECT_EQ(ok.asked[0].text.substr(0, ok.asked[0].text.find('\r')), "Access denied.");
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Stop Logging");
    EXPECT_TRUE(form->Timer.Enabled());
    EXPECT_EQ(form->ProgressBar->Max(), 3000);
    tick(2);
    EXPECT_EQ(form->ProgressBar->Position(), 2000);
    form->ButtonStartLogging->Click();  // stop, the line fails too
    EXPECT_EQ(ok.asked.size(), 2u);
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Start Logging");
    EXPECT_FALSE(form->Timer.Enabled());
    EXPECT_EQ(form->ProgressBar->Position(), 2000) << "the position keeps its last value";
}

TEST_F(WatchCycle, SetDefaultsWhileRunningChangesOnlyTheMaximum) {
    start(5);
    tick(3);
    form->ButtonSetDefaults->Click();
    EXPECT_EQ(form->ProgressBar->Max(), 30000);
    EXPECT_EQ(form->ProgressBar->Position(), 3000);
    EXPECT_TRUE(form->Timer.Enabled());
    EXPECT_EQ(ElapsedMs, 3000);
    EXPECT_FALSE(sandbox.exists("QuorvelSettings.ini"));
}

}  // namespace
