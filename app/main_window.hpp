// The main window: every control of the design, the timer, the tray icon, the HTTP client and the
// watch state, with the handlers that move values between the controls and the core functions.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/form.hpp"
#include "toolkit/timer.hpp"
#include "toolkit/tray_icon.hpp"
#include "watch/http_client.hpp"

class TFormMain;
class TFormAbout;

extern TFormMain* FormMain;
extern TFormAbout* FormAbout;
// Milliseconds counted since the last lookup, program-wide.
extern int32_t ElapsedMs;

class TFormMain : public tk::Form {
  public:
    TFormMain();

    // Controls of the window.
    tk::Label* LabelWANIP;
    tk::Edit* EditWANIP;
    tk::Label* LabelProgress;
    tk::ProgressBar* ProgressBar;
    tk::GroupBox* GroupBoxSettings;
    tk::Button* ButtonStartLogging;
    tk::Button* ButtonHideToTray;
    tk::Button* ButtonAbout;
    // Controls of the settings group.
    tk::Label* LabelRefreshEvery;
    tk::SpinEdit* SpinEditRefresh;
    tk::Label* Labelsec;
    tk::CheckBox* CheckBoxAutomaticLogging;
    tk::Label* LabelLogName;
    tk::Edit* EditLogName;
    tk::Label* LabelAlternativeSite1;
    tk::Label* LabelWWW;
    tk::Label* LabelWWW1;
    tk::Label* LabelWWW2;
    tk::Edit* EditWWW1;
    tk::Edit* EditStartParse1;
    tk::Edit* EditEndParse1;
    tk::Label* LabelAlternativeSite;
    tk::Label* LabelWWW3;
    tk::Label* LabelWWW4;
    tk::Label* LabelWWW5;
    tk::Edit* EditWWW2;
    tk::Edit* EditStartParse2;
    tk::Edit* EditEndParse2;
    tk::Button* ButtonSetDefaults;
    // Components.
    tk::Timer Timer{1000};
    tk::TrayIcon TrayIcon;
    quorvel::HttpClient IdHTTP;

    // Handlers, bound to their events in the constructor; public so that tests can drive them.
    void FormCreate();
    void FormCloseQuery(bool& can_close);
    void ButtonStartLoggingClick();
    void SpinEditRefreshChange();
    void TimerTimer();
    void ButtonSetDefaultsClick();
    void ButtonHideToTrayClick();
    void TrayIconClick();
    void TrayIconLost();
    void ButtonAboutClick();

    // Read access to the watch state for tests and the window's own checks.
    const std::string& current_ip() const { return CurrentIP; }
    const std::string& current_event() const { return CurrentEvent; }
    const std::string& previous_event() const { return PreviousEvent; }

  private:
    void PrepareTrayIcon();
    void WriteLog();
    std::string GetWanIP();
    void LoadSettings();
    void SaveSettings();
    std::string SettingsPath() const;
    void MarkSettingsChanged() { settings_changed_ = true; }

    std::string CurrentIP;
    std::string PreviousIP;
    std::string CurrentEvent;
    std::string PreviousEvent;

    // A start-up that stopped before the settings were loaded leaves design placeholders in the
    // controls; saving them at exit would overwrite the user's file, so only a completed load or
    // a change by the user makes the exit save.
    bool settings_loaded_ = false;
    bool settings_changed_ = false;
};
