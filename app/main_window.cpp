/*
 * Drives the main window of the WAN IP logger. The constructor builds the controls and binds each
 * event to a handler, and FormCreate writes a start line and loads the settings. Each tick of the
 * timer adds to ElapsedMs and runs a lookup once lookup_due says the refresh interval is reached.
 * WriteLog appends a line only when log_due finds a reason in the current and previous event and
 * address. Settings move between the controls and an ini file beside the executable, and the exit
 * save runs only after a completed load or a user edit.
 */
#include "app/main_window.hpp"

#include "app/about_window.hpp"
#include "app/exe_dir.hpp"
#include "resources/resources.hpp"
#include "settings/convert.hpp"
#include "settings/defaults.hpp"
#include "settings/ini_file.hpp"
#include "toolkit/event_hold.hpp"
#include "watch/date_stamp.hpp"
#include "watch/events.hpp"
#include "watch/log_file.hpp"
#include "watch/lookup.hpp"
#include "watch/watch_cycle.hpp"

// Filled when main creates the forms. The handlers reach the window and the About box through
// these pointers, so they must be set before any event runs.
TFormMain* FormMain = nullptr;
TFormAbout* FormAbout = nullptr;
// Reset to zero when a lookup runs and advanced on every enabled tick; the progress bar position
// follows it.
int32_t ElapsedMs = 0;

namespace {
// The start button's caption doubles as the logging state: handlers compare it with
// kCaptionRunning to decide whether logging is on.
constexpr const char* kCaptionRunning = "Stop Logging";
constexpr const char* kCaptionStopped = "Start Logging";

// The progress bar fills over one refresh interval, as the spin edit gives it now.
void fit_progress_to_interval(tk::ProgressBar& bar, const tk::SpinEdit& refresh) {
    // The bar's range is in the same milliseconds that ElapsedMs counts, and TimerTimer sets the
    // bar's position from that count.
    bar.SetMax(static_cast<int>(quorvel::threshold_ms(refresh.Value())));
}
}  // namespace

TFormMain::TFormMain()
    : tk::Form("FormMain", "Quorvel By Brellix", 423, 377, tk::BorderStyle::Single) {
    SetIcon(quorvel::load_window_icon());
    TrayIcon.SetImage(quorvel::load_tray_design_icon());

    LabelWANIP = &Add<tk::Label>("LabelWANIP", tk::Bounds{8, 6, 44, 16}, "WAN IP");
    EditWANIP = &Add<tk::Edit>("EditWANIP", tk::Bounds{8, 24, 128, 23}, 1, "", true);
    LabelProgress = &Add<tk::Label>("LabelProgress", tk::Bounds{144, 5, 55, 16}, "Progress");
    ProgressBar =
        &Add<tk::ProgressBar>("ProgressBar", tk::Bounds{144, 24, 272, 20}, 5, 0, 100, 0, 1000);
    GroupBoxSettings = &Add<tk::GroupBox>("GroupBoxSettings", tk::Bounds{8, 56, 408, 280}, 0,
                                          "Settings", 404, 249);
    const tk::Font start_font{"Arial", 13, true};
    ButtonStartLogging = &Add<tk::Button>("ButtonStartLogging", tk::Bounds{8, 344, 120, 25}, 2,
                                          kCaptionStopped, &start_font);
    ButtonHideToTray =
        &Add<tk::Button>("ButtonHideToTray", tk::Bounds{152, 344, 120, 25}, 4, "Hide To Tray");
    ButtonAbout = &Add<tk::Button>("ButtonAbout", tk::Bounds{296, 344, 120, 25}, 3, "About");

    // The controls added from here on are children of the settings group, so their bounds are
    // relative to it.
    tk::GroupBox& g = *GroupBoxSettings;
    LabelRefreshEvery =
        &g.Add<tk::Label>("LabelRefreshEvery", tk::Bounds{6, 15, 89, 16}, "Refresh Every:");
    SpinEditRefresh =
        &g.Add<tk::SpinEdit>("SpinEditRefresh", tk::Bounds{102, 8, 64, 23}, 9, 1, 99999, 30);
    Labelsec = &g.Add<tk::Label>("Labelsec", tk::Bounds{177, 13, 22, 16}, "sec");
    CheckBoxAutomaticLogging = &g.Add<tk::CheckBox>(
        "CheckBoxAutomaticLogging", tk::Bounds{238, 10, 135, 26}, 7, "Auto Log on start", true);
    LabelLogName = &g.Add<tk::Label>("LabelLogName", tk::Bounds{6, 44, 62, 16}, "Log Name");
    EditLogName = &g.Add<tk::Edit>("EditLogName", tk::Bounds{102, 38, 296, 23}, 8, "MyIPsLog.txt");
    LabelAlternativeSite1 = &g.Add<tk::Label>("LabelAlternativeSite1", tk::Bounds{6, 88, 190, 16},
                                              "Main parse site for the WAN IP :");
    LabelWWW = &g.Add<tk::Label>("LabelWWW", tk::Bounds{35, 109, 51, 16}, "Website");
    LabelWWW1 = &g.Add<tk::Label>("LabelWWW1", tk::Bounds{166, 109, 85, 16}, "Start parse at");
    LabelWWW2 = &g.Add<tk::Label>("LabelWWW2", tk::Bounds{302, 109, 83, 16}, "Stop parse at");
    EditWWW1 = &g.Add<tk::Edit>("EditWWW1", tk::Bounds{6, 125, 120, 23}, 1, "EditWWW1");
    EditStartParse1 = &g.Add<tk::Edit>("EditStartParse1", tk::Bounds{143, 125, 120, 23}, 0, "Edit1",
                                       false, /*tab_stop=*/false);
    EditEndParse1 = &g.Add<tk::Edit>("EditEndParse1", tk::Bounds{278, 125, 120, 23}, 2, "Edit1");
    LabelAlternativeSite = &g.Add<tk::Label>("LabelAlternativeSite", tk::Bounds{6, 157, 306, 16},
                                             "Alternative (secondary) parse site for the WAN IP :");
    LabelWWW3 = &g.Add<tk::Label>("LabelWWW3", tk::Bounds{35, 176, 51, 16}, "Website");
    LabelWWW4 = &g.Add<tk::Label>("LabelWWW4", tk::Bounds{166, 176, 85, 16}, "Start parse at");
    LabelWWW5 = &g.Add<tk::Label>("LabelWWW5", tk::Bounds{302, 176, 83, 16}, "Stop parse at");
    EditWWW2 = &g.Add<tk::Edit>("EditWWW2", tk::Bounds{6, 192, 120, 23}, 3, "Edit1");
    EditStartParse2 =
        &g.Add<tk::Edit>("EditStartParse2", tk::Bounds{143, 192, 120, 23}, 4, "Edit1");
    EditEndParse2 = &g.Add<tk::Edit>("EditEndParse2", tk::Bounds{278, 192, 120, 23}, 5, "Edit1");
    ButtonSetDefaults =
        &g.Add<tk::Button>("ButtonSetDefaults", tk::Bounds{142, 224, 120, 25}, 6, "Set Defaults");

    // Handlers are bound only after every control exists, since several of them touch more than
    // one control.
    OnCreate = [this] { FormCreate(); };
    OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };
    ButtonStartLogging->OnClick = [this] { ButtonStartLoggingClick(); };
    // The change is marked before the handler runs, so the exit save happens whatever the handler
    // then does.
    SpinEditRefresh->OnChange = [this] {
        MarkSettingsChanged();
        SpinEditRefreshChange();
    };
    Timer.OnTimer = [this] { TimerTimer(); };
    ButtonSetDefaults->OnClick = [this] {
        MarkSettingsChanged();
        ButtonSetDefaultsClick();
    };
    ButtonHideToTray->OnClick = [this] { ButtonHideToTrayClick(); };
    TrayIcon.OnClick = [this] { TrayIconClick(); };
    TrayIcon.OnLost = [this] { TrayIconLost(); };
    ButtonAbout->OnClick = [this] { ButtonAboutClick(); };
    // Any user edit of a setting makes the exit save worthwhile (see settings_changed_).
    for (tk::Edit* e : {EditLogName, EditWWW1, EditStartParse1, EditEndParse1, EditWWW2,
                        EditStartParse2, EditEndParse2})
        e->OnChange = [this] { MarkSettingsChanged(); };
    CheckBoxAutomaticLogging->OnChange = [this] { MarkSettingsChanged(); };
}

void TFormMain::FormCreate() {
    PrepareTrayIcon();
    // PreviousEvent is cleared, so the started event differs from it when WriteLog asks log_due.
    CurrentIP.clear();
    PreviousIP.clear();
    CurrentEvent = quorvel::kEventStarted;
    PreviousEvent.clear();
    // Before the settings load, so the start line always goes to the designed log name.
    WriteLog();
    LoadSettings();
    // The box now holds the loaded value, and it decides whether the timer starts. The caption is
    // set in both branches because later handlers read it as the state.
    if (CheckBoxAutomaticLogging->Checked()) {
        ButtonStartLogging->SetCaption(kCaptionRunning);
        Timer.SetEnabled(true);
        ProgressBar->SetMin(0);
        fit_progress_to_interval(*ProgressBar, *SpinEditRefresh);
    } else {
        ButtonStartLogging->SetCaption(kCaptionStopped);
        Timer.SetEnabled(false);
    }
}

void TFormMain::FormCloseQuery(bool& can_close) {
    tk::ModalResult answer = tk::MessageBox({"Exit",
                                             "Are you sure that you want to exit?",
                                             tk::MessageIcon::Question,
                                             {tk::ModalResult::Yes, tk::ModalResult::No},
                                             tk::ModalResult::Yes});
    // Any answer but Yes keeps the window open and writes nothing.
    if (answer != tk::ModalResult::Yes) {
        can_close = false;
        return;
    }
    // The address box is cleared first, so the stopped line carries an empty address; log_line
    // takes the address from the box.
    EditWANIP->SetText("");
    CurrentEvent = quorvel::kEventStopped;
    WriteLog();
    if (settings_loaded_ || settings_changed_) SaveSettings();
    can_close = true;
}

// The address box is cleared before either branch, so the start or stop line written below carries
// no address.
void TFormMain::ButtonStartLoggingClick() {
    EditWANIP->SetText("");
    if (ButtonStartLogging->Caption() == kCaptionRunning) {
        ButtonStartLogging->SetCaption(kCaptionStopped);
        Timer.SetEnabled(false);
        CurrentEvent = quorvel::kEventStopped;
        WriteLog();
        // Only the bar is zeroed here; ElapsedMs keeps its count across a stop and a later start.
        ProgressBar->SetPosition(0);
    } else {
        ButtonStartLogging->SetCaption(kCaptionRunning);
        Timer.SetEnabled(true);
        ProgressBar->SetMin(0);
        fit_progress_to_interval(*ProgressBar, *SpinEditRefresh);
        CurrentEvent = quorvel::kEventStarted;
        WriteLog();
    }
}

// The timer is paused while the bar is refitted and restarted only when logging is on, so a change
// made while stopped leaves it off.
void TFormMain::SpinEditRefreshChange() {
    Timer.SetEnabled(false);
    ProgressBar->SetPosition(0);
    if (ButtonStartLogging->Caption() == kCaptionRunning) {
        fit_progress_to_interval(*ProgressBar, *SpinEditRefresh);
        Timer.SetEnabled(true);
    }
}

void TFormMain::TimerTimer() {
    // Ticks held back during a lookup are delivered afterwards, and one that lands after logging
    // was stopped does nothing.
    if (!Timer.Enabled()) return;
    if (quorvel::lookup_due(ElapsedMs, SpinEditRefresh->Value())) {
        ElapsedMs = 0;
        // The current address and event become the previous ones before GetWanIP replaces them, so
        // WriteLog can compare the two pairs.
        PreviousIP = CurrentIP;
        PreviousEvent = CurrentEvent;
        // GetWanIP also sets CurrentIP and CurrentEvent. The box must hold the new address before
        // WriteLog runs, because the line takes its address from the box.
        EditWANIP->SetText(GetWanIP());
        WriteLog();
    }
    // The count advances on every enabled tick, including one that just ran a lookup, so after a
    // lookup it starts again from one timer interval.
    ElapsedMs = quorvel::add_interval(ElapsedMs, Timer.Interval());
    ProgressBar->SetPosition(ElapsedMs);
}

// Puts every setting back to its value in the settings defaults and ticks auto logging. The bar is
// refitted to the new interval, but the timer is left as it is.
void TFormMain::ButtonSetDefaultsClick() {
    SpinEditRefresh->SetValue(quorvel::kDefaultRefreshSeconds);
    CheckBoxAutomaticLogging->SetChecked(true);
    EditLogName->SetText(quorvel::kDefaultLogName);
    EditWWW1->SetText(quorvel::kDefaultPrimaryHost);
    EditStartParse1->SetText(quorvel::kDefaultStartMarker1);
    EditEndParse1->SetText(quorvel::kDefaultEndMarker1);
    EditWWW2->SetText(quorvel::kDefaultSecondaryHost);
    EditStartParse2->SetText(quorvel::kDefaultStartMarker2);
    EditEndParse2->SetText(quorvel::kDefaultEndMarker2);
    fit_progress_to_interval(*ProgressBar, *SpinEditRefresh);
}

void TFormMain::ButtonHideToTrayClick() {
    // With no tray to hold the icon, hiding would leave no way back: the window is minimised
    // instead and stays on the taskbar.
    if (!TrayIcon.TrayAvailable()) {
        // Minimising leaves the window reachable from the taskbar, so the tray icon is not shown.
        FormMain->Minimize();
        return;
    }
    // Show the way back before hiding the window, so the program is never out of reach.
    TrayIcon.SetVisible(true);
    FormMain->Hide();
}

// Also run from main when a later start asks to be shown. The window comes forward and the tray
// icon is hidden, whether or not the window was in the tray.
void TFormMain::TrayIconClick() {
    FormMain->BringToFront();
    TrayIcon.SetVisible(false);
}

void TFormMain::TrayIconLost() {
    // The tray went away, or never took the icon in: bring the window back where it was.
    FormMain->Show();
    TrayIcon.SetVisible(false);
}

void TFormMain::ButtonAboutClick() {
    FormAbout->ShowModal();
}

void TFormMain::PrepareTrayIcon() {
    // The tray image is loaded from icon.ico beside the executable, replacing the design image set
    // in the constructor.
    TrayIcon.SetImage(tk::Image::FromIconFile(quorvel::ExecutableDir() + "icon.ico"));
    TrayIcon.SetHint("Quorvel");
}

void TFormMain::WriteLog() {
    // When log_due says no, nothing is written. The address in the line is the text of the box,
    // not CurrentIP, which is why callers set or clear the box first.
    if (!quorvel::log_due(CurrentEvent, PreviousEvent, CurrentIP, PreviousIP)) return;
    quorvel::append_log_line(
        quorvel::ExecutableDir() + EditLogName->Text(),
        quorvel::log_line(CurrentEvent, EditWANIP->Text(), quorvel::DateTimeStamp()));
}

std::string TFormMain::GetWanIP() {
    // The window stays drawn and answers the desktop while the fetches wait; clicks, keys, close
    // requests and ticks that arrive meanwhile take effect after the lookup, in their order.
    tk::EventHold hold;
    // While the client waits, the hook lets the hold service the events that arrive, so the window
    // keeps answering the desktop.
    IdHTTP.set_wait_hook({hold.fd(), [&hold] { hold.Service(); }});
    // The hook refers to hold, a local of this call. This guard removes it on every way out,
    // including an exception, so the client never keeps a hook to a gone object.
    struct Unhook {
        quorvel::HttpClient& http;
        ~Unhook() { http.set_wait_hook({}); }
    } unhook{IdHTTP};
    quorvel::LookupResult result = quorvel::lookup_wan_ip(
        IdHTTP, {EditWWW1->Text(), EditStartParse1->Text(), EditEndParse1->Text()}, [this] {
            return quorvel::SiteSettings{EditWWW2->Text(), EditStartParse2->Text(),
                                         EditEndParse2->Text()};
        });
    CurrentEvent = result.event;
    CurrentIP = result.ip;
    return result.ip;
}

std::string TFormMain::SettingsPath() const {
    return quorvel::ExecutableDir() + quorvel::kSettingsFileName;
}

void TFormMain::LoadSettings() {
    // Each value reaches its control before the next key is read, so a bad value leaves the
    // controls after it at their design values.
    quorvel::IniFile ini(SettingsPath());
    // Any key absent from the file reads as the text 0, which then goes into its control as is.
    auto read = [&](const char* key) {
        return ini.ReadString(quorvel::kSettingsSection, key, "0");
    };
    SpinEditRefresh->SetValue(quorvel::StrToInt(read("RefreshEvery")));
    CheckBoxAutomaticLogging->SetChecked(quorvel::StrToBool(read("AutoLog")));
    EditLogName->SetText(read("LogFilename"));
    EditWWW1->SetText(read("www1"));
    EditStartParse1->SetText(read("startparse1"));
    EditEndParse1->SetText(read("endparse1"));
    EditWWW2->SetText(read("www2"));
    EditStartParse2->SetText(read("startparse2"));
    EditEndParse2->SetText(read("endparse2"));
    // Set only after every key was read, so a load that stops part way leaves it false.
    settings_loaded_ = true;
}

// Writes the same nine keys LoadSettings reads, in the same order, turning the number and the flag
// back into text with IntToStr and BoolToStr.
void TFormMain::SaveSettings() {
    quorvel::IniFile ini(SettingsPath());
    auto write = [&](const char* key, const std::string& value) {
        ini.WriteString(quorvel::kSettingsSection, key, value);
    };
    write("RefreshEvery", quorvel::IntToStr(SpinEditRefresh->Value()));
    write("AutoLog", quorvel::BoolToStr(CheckBoxAutomaticLogging->Checked()));
    write("LogFilename", EditLogName->Text());
    write("www1", EditWWW1->Text());
    write("startparse1", EditStartParse1->Text());
    write("endparse1", EditEndParse1->Text());
    write("www2", EditWWW2->Text());
    write("startparse2", EditStartParse2->Text());
    write("endparse2", EditEndParse2->Text());
}
