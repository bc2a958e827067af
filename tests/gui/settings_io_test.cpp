// The settings file read into the controls at start-up and written from them at a confirmed exit.
#include "gui/gui_support.hpp"
#include "settings/defaults.hpp"

namespace {

using quorvel::test::AppFixture;
using quorvel::test::BoxAnswers;

// These are the seven edits filled from settings keys. Their order matches kDesignTexts index by
// index.
const char* const kSevenEdits[] = {"EditLogName",   "EditWWW1", "EditStartParse1",
                                   "EditEndParse1", "EditWWW2", "EditStartParse2",
                                   "EditEndParse2"};
// These are the texts the same edits show as designed, which they keep when a load never reaches
// them.
const char* const kDesignTexts[] = {"MyIPsLog.txt", "EditWWW1", "Edit1", "Edit1",
                                    "Edit1",        "Edit1",    "Edit1"};

// Each test writes an optional settings file into the sandbox and creates the form. It then checks
// controls, the first box's message or the saved file.
class Settings : public AppFixture {
  protected:
    // Starts with `ini` as the settings file (none when null); error boxes are answered OK.
    void start_with(const char* ini) {
        // With null, nothing is written, so the program finds no settings file at all.
        if (ini) sandbox.write("QuorvelSettings.ini", ini);
        // Looping tests call start_with again after TearDown, so answers may still hold the
        // previous instance.
        answers.reset();  // before the next one installs its answerer
        answers = std::make_unique<BoxAnswers>(tk::ModalResult::OK);
        create();
    }
    std::string edit(const char* name) {
        // This assumes the named control exists and is a tk::Edit.
        return static_cast<tk::Edit*>(form->FindControl(name))->Text();
    }
    // Only the first box asked is checked, and only up to its first carriage return. An empty
    // result means no box was shown.
    std::string reported() const {
        if (answers->asked.empty()) return {};
        const std::string& t = answers->asked.front().text;
        return t.substr(0, t.find('\r'));
    }
    // Answering Yes to the exit question lets Close go on to write the settings file.
    void confirm_exit() {
        answers->set(tk::ModalResult::Yes);
        form->Close();
    }
    std::unique_ptr<BoxAnswers> answers;
};

// With no file, each missing key overwrites its control: the edits read "0" and the interval reads
// 1. Nothing is reported, and no file is created at start-up.
TEST_F(Settings, FirstStartWithoutAFile) {
    start_with(nullptr);
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(form->SpinEditRefresh->Value(), 1);
    EXPECT_FALSE(form->CheckBoxAutomaticLogging->Checked());
    for (const char* e : kSevenEdits) EXPECT_EQ(edit(e), "0") << e;
    EXPECT_FALSE(sandbox.exists("QuorvelSettings.ini"));
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Start Logging");
}

TEST_F(Settings, OnlyTheIntervalGiven) {
    start_with("[Settings]\nRefreshEvery=45\n");
    EXPECT_EQ(form->SpinEditRefresh->Value(), 45);
    EXPECT_FALSE(form->CheckBoxAutomaticLogging->Checked());
    for (const char* e : kSevenEdits) EXPECT_EQ(edit(e), "0") << e;
}

// Intervals are clamped to 1..99999. "$10" is read as hexadecimal 16, and a leading blank is
// accepted. AutoLog=-1 starts logging, which makes the progress bar's range show which interval it
// was given.
TEST_F(Settings, IntervalIsClampedWithoutRunningTheChangeHandler) {
    const std::pair<const char*, int> cases[] = {
        {"0", 1}, {"-7", 1}, {"250000", 99999}, {"$10", 16}, {" 12", 12}};
    for (auto [text, value] : cases) {
        SCOPED_TRACE(text);
        start_with(("[Settings]\nRefreshEvery=" + std::string(text) + "\nAutoLog=-1\n").c_str());
        EXPECT_EQ(form->SpinEditRefresh->Value(), value);
        // A change handler run would have reset the auto-started bar's range.
        EXPECT_EQ(form->ProgressBar->Max(), value * 1000);
        EXPECT_EQ(reported(), "");
        // TearDown is called by hand so that the next case starts from a fresh form.
        TearDown();
    }
}

// Loading stops at the first bad value. The later keys leave the interval at 30, the box ticked
// and the edits at their designed texts.
TEST_F(Settings, ANonNumberStopsTheLoadAtThatKey) {
    start_with("[Settings]\nRefreshEvery=word\nAutoLog=0\nLogFilename=other.txt\n");
    EXPECT_EQ(reported(), "\"word\" is an invalid integer.");
    EXPECT_EQ(form->SpinEditRefresh->Value(), 30);
    EXPECT_TRUE(form->CheckBoxAutomaticLogging->Checked());
    for (size_t i = 0; i < std::size(kSevenEdits); ++i)
        EXPECT_EQ(edit(kSevenEdits[i]), kDesignTexts[i]) << kSevenEdits[i];
    // No auto-start after a failed load, though the box shows ticked.
    EXPECT_EQ(form->ButtonStartLogging->Caption(), "Start Logging");
    EXPECT_FALSE(form->Timer.Enabled());
}

// Any integer other than 0, and "true" in any letter case, ticks the box; 0 and "False" clear it.
// Other words and an empty value are reported, and loading stops there.
TEST_F(Settings, AutoLogTruthValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "ticked"},
        {"1", "ticked"},
        {"2", "ticked"},
        {"true", "ticked"},
        {"TRUE", "ticked"},
        {"0", "clear"},
        {"False", "clear"},
        {"yes", "\"yes\" is not a valid boolean."},
        {"", "\"\" is not a valid boolean."},
    };
    for (auto [value, outcome] : cases) {
        SCOPED_TRACE(value);
        start_with(
            ("[Settings]\nRefreshEvery=5\nAutoLog=" + std::string(value) + "\nLogFilename=x.txt\n")
                .c_str());
        std::string expected = outcome;
        // In the failing cases, the interval read before AutoLog is applied, but LogFilename after
        // it is never reached.
        if (expected == "ticked" || expected == "clear") {
            EXPECT_EQ(reported(), "");
            EXPECT_EQ(form->CheckBoxAutomaticLogging->Checked(), expected == "ticked");
            EXPECT_EQ(edit("EditLogName"), "x.txt");
        } else {
            EXPECT_EQ(reported(), expected);
            EXPECT_EQ(form->SpinEditRefresh->Value(), 5) << "filled before the failing key";
            EXPECT_EQ(edit("EditLogName"), "MyIPsLog.txt");
        }
        TearDown();
    }
}

// Section and key names match in any letter case. A value is everything after the first '=',
// including any further '=' or '#', and surrounding double quotes are dropped.
TEST_F(Settings, NamesInOtherLetterCaseAndMarkersWithEqualsAndQuotes) {
    start_with(
        "[SETTINGS]\nautolog=-1\nREFRESHEVERY=12\nstartparse1=#<font color=\"#ff0000\">#\n"
        "ENDPARSE2=\"# The quick#\"\n");
    EXPECT_EQ(form->SpinEditRefresh->Value(), 12);
    EXPECT_TRUE(form->CheckBoxAutomaticLogging->Checked());
    EXPECT_EQ(edit("EditStartParse1"), "#<font color=\"#ff0000\">#");
    EXPECT_EQ(edit("EditEndParse2"), "# The quick#");
    // On save, ENDPARSE2 is written without the quotes it was read with.
    confirm_exit();
    // The entries keep their letter case and places; missing keys come at the section's end.
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"),
              "[SETTINGS]\nautolog=-1\nREFRESHEVERY=12\nstartparse1=#<font color=\"#ff0000\">#\n"
              "ENDPARSE2=# The quick#\nLogFilename=0\nwww1=0\nendparse1=0\nwww2=0\n"
              "startparse2=0\n");
}

// After Set Defaults, the saved file has the section line plus nine keys in a fixed order. The
// host names are taken from quorvel's defaults.
TEST_F(Settings, SetDefaultsThenExitWritesTheTenLineFile) {
    start_with(nullptr);
    form->ButtonSetDefaults->Click();
    confirm_exit();
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"),
              std::string("[Settings]\nRefreshEvery=30\nAutoLog=-1\nLogFilename=MyIPsLog.txt\n") +
                  "www1=" + quorvel::kDefaultPrimaryHost +
                  "\nstartparse1=#<font color=\"#ff0000\">#\nendparse1=#</font>#\n" +
                  "www2=" + quorvel::kDefaultSecondaryHost +
                  "\nstartparse2=#<title>My ip address is #\nendparse2=# The quick#\n");
}

// The empty edit's key is left out of the file, so the next start treats it as missing and shows
// "0". LogFilename is still read back.
TEST_F(Settings, AnEmptiedEditLosesItsKeyAndReadsZeroNextTime) {
    start_with("[Settings]\nRefreshEvery=9\nAutoLog=0\nLogFilename=log.txt\nwww1=a.example\n");
    gtk_entry_set_text(GTK_ENTRY(form->EditWWW1->widget()), "");  // as the user clears it
    confirm_exit();
    std::string saved = sandbox.read("QuorvelSettings.ini");
    EXPECT_EQ(saved.find("www1"), std::string::npos) << saved;
    TearDown();
    start_with(nullptr);
    EXPECT_EQ(edit("EditWWW1"), "0");
    EXPECT_EQ(edit("EditLogName"), "log.txt");
}

// The comment lines, the blank line and the other sections survive, and "Left = 10" is written
// back as Left=10. Keys the file lacked are added at the end of [Settings], before its trailing
// blank line.
TEST_F(Settings, OtherSectionsCommentsAndKeyPlacesSurviveASave) {
    start_with(
        "; my settings\n[Window]\nLeft = 10\n\n[Settings]\n; interval\nwww1=old.example\n"
        "RefreshEvery=20\n[Other]\nx=1\n");
    form->EditWWW1->SetText("new.example");
    confirm_exit();
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"),
              "; my settings\n[Window]\nLeft=10\n\n[Settings]\n; interval\nwww1=new.example\n"
              "RefreshEvery=20\nAutoLog=0\nLogFilename=0\nstartparse1=0\nendparse1=0\nwww2=0\n"
              "startparse2=0\nendparse2=0\n\n[Other]\nx=1\n");
}

// Blanks at the ends are dropped when www1 is written but kept on endparse2, the last key written.
// They are trimmed again when the file is read.
TEST_F(Settings, BlanksAtAControlsEndsSurviveOnlyOnTheKeyWrittenLast) {
    start_with(nullptr);
    form->EditWWW1->SetText("  spaced.example  ");
    form->EditEndParse2->SetText(" #end# ");
    confirm_exit();
    std::string saved = sandbox.read("QuorvelSettings.ini");
    EXPECT_NE(saved.find("\nwww1=spaced.example\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nendparse2= #end# \n"), std::string::npos) << saved;
    TearDown();
    start_with(nullptr);
    EXPECT_EQ(edit("EditEndParse2"), "#end#");
}

// Answering No leaves the file byte for byte as it was, even though Set Defaults changed every
// control.
TEST_F(Settings, SetDefaultsWithoutAConfirmedExitSavesNothing) {
    start_with("[Settings]\nRefreshEvery=9\n");
    form->ButtonSetDefaults->Click();
    answers->set(tk::ModalResult::No);
    form->Close();
    EXPECT_EQ(answers->asked.back().title, "Exit");
    EXPECT_EQ(sandbox.read("QuorvelSettings.ini"), "[Settings]\nRefreshEvery=9\n");
}

}  // namespace
