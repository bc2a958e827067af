// The main window's design as laid out at 96 dpi: every control's parent, bounds, text and tab
// order.
#pragma once

#include "toolkit/controls.hpp"

namespace quorvel::test {

// Expected layout of one control; the design test compares bounds with the control's place in its
// parent's client area and, for every control but a label, with its allocated size.
struct Design {
    const char* name;
    // Must be exactly "window" or the name of a control that FindControl finds and that is a
    // tk::Container, or the parent check fails.
    const char* parent;  // "window" or a group box
    tk::Bounds bounds;
    // Compared with text_of, which gives a SpinEdit's value in decimal, so SpinEditRefresh's "30"
    // is its value.
    const char* text;  // caption or text; nullptr when the control has none
    // Numbers start again at 0 within each parent; the tab cycle runs through the group box's 1 to
    // 9, then the window's 1 to 4.
    int tab_order;     // -1: takes no focus
    // Checked only for tk::Edit controls; EditWANIP is the single entry set to true.
    bool read_only;
};

// A name the form does not have fails at FindControl; label widths here are only required to hold
// their natural width, not matched exactly.
inline const Design kDesign[] = {
    {"LabelWANIP", "window", {8, 6, 44, 16}, "WAN IP", -1, false},
    {"EditWANIP", "window", {8, 24, 128, 23}, "", 1, true},
    {"LabelProgress", "window", {144, 5, 55, 16}, "Progress", -1, false},
    {"ProgressBar", "window", {144, 24, 272, 20}, nullptr, 5, false},
    {"GroupBoxSettings", "window", {8, 56, 408, 280}, "Settings", 0, false},
    {"ButtonStartLogging", "window", {8, 344, 120, 25}, "Start Logging", 2, false},
    {"ButtonHideToTray", "window", {152, 344, 120, 25}, "Hide To Tray", 4, false},
    {"ButtonAbout", "window", {296, 344, 120, 25}, "About", 3, false},
    {"LabelRefreshEvery", "GroupBoxSettings", {6, 15, 89, 16}, "Refresh Every:", -1, false},
    {"SpinEditRefresh", "GroupBoxSettings", {102, 8, 64, 23}, "30", 9, false},
    {"Labelsec", "GroupBoxSettings", {177, 13, 22, 16}, "sec", -1, false},
    {"CheckBoxAutomaticLogging",
     "GroupBoxSettings",
     {238, 10, 135, 26},
     "Auto Log on start",
     7,
     false},
    {"LabelLogName", "GroupBoxSettings", {6, 44, 62, 16}, "Log Name", -1, false},
    {"EditLogName", "GroupBoxSettings", {102, 38, 296, 23}, "MyIPsLog.txt", 8, false},
    {"LabelAlternativeSite1",
     "GroupBoxSettings",
     {6, 88, 190, 16},
     "Main parse site for the WAN IP :",
     -1,
     false},
    {"LabelWWW", "GroupBoxSettings", {35, 109, 51, 16}, "Website", -1, false},
    {"LabelWWW1", "GroupBoxSettings", {166, 109, 85, 16}, "Start parse at", -1, false},
    {"LabelWWW2", "GroupBoxSettings", {302, 109, 83, 16}, "Stop parse at", -1, false},
    {"EditWWW1", "GroupBoxSettings", {6, 125, 120, 23}, "EditWWW1", 1, false},
    {"EditStartParse1", "GroupBoxSettings", {143, 125, 120, 23}, "Edit1", 0, false},
    {"EditEndParse1", "GroupBoxSettings", {278, 125, 120, 23}, "Edit1", 2, false},
    {"LabelAlternativeSite",
     "GroupBoxSettings",
     {6, 157, 306, 16},
     "Alternative (secondary) parse site for the WAN IP :",
     -1,
     false},
    {"LabelWWW3", "GroupBoxSettings", {35, 176, 51, 16}, "Website", -1, false},
    {"LabelWWW4", "GroupBoxSettings", {166, 176, 85, 16}, "Start parse at", -1, false},
    {"LabelWWW5", "GroupBoxSettings", {302, 176, 83, 16}, "Stop parse at", -1, false},
    {"EditWWW2", "GroupBoxSettings", {6, 192, 120, 23}, "Edit1", 3, false},
    {"EditStartParse2", "GroupBoxSettings", {143, 192, 120, 23}, "Edit1", 4, false},
    {"EditEndParse2", "GroupBoxSettings", {278, 192, 120, 23}, "Edit1", 5, false},
    {"ButtonSetDefaults", "GroupBoxSettings", {142, 224, 120, 25}, "Set Defaults", 6, false},
};

}  // namespace quorvel::test
