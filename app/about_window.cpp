/*
 * Builds the About window's text and layout. about_lines assembles the usage notes, splicing the
 * default host names and short names from the settings defaults into fixed lines. The TFormAbout
 * constructor places a bold centred title carrying the short version, a maker line, a memo filled
 * with those notes and a Close button whose click only closes the window.
 */
#include "app/about_window.hpp"

#include "settings/defaults.hpp"

std::vector<std::string> about_lines() {
    using namespace quorvel;
    // Copying the defaults into std::string lets each line below be built with + next to plain
    // string literals.
    const std::string primary = kDefaultPrimaryHost, secondary = kDefaultSecondaryHost;
    const std::string short1 = kDefaultPrimaryShortName, short2 = kDefaultSecondaryShortName;
    return {
        "Quorvel is a free utility that checks and stores in a file your ",
        "wan ip. ",
        "You need a server that gives to you your wan ip.",
        "By default the sites " + primary + " and " + secondary + " are",
        "used.",
        "",
        "Usage : Just run Quorvel.",
        "Your information will be saved at the MyIPsLog.txt file.",
        "",
        "If for any reason " + short1 + " or " + short2 + " stop working, you can change them",
        "with another web service that gives to you your wan ip. ",
        "Just change the \"website\", \"start parse at\" and \"stop parse at\".",
        "",
        "Example :",
        "WEBSITE: whatismyip.example (a hypothetical site)",
        "Open whatismyip.example, which finds your wan ip, with",
        "firefox.",
        "Press view - page source at firefox or any other borwser. ",
        "Now locate the ip.",
        "For example : mpla mpla : 11.11.11.11 <br><br> ...",
        "The Start parse value should be : #mpla mpla : #",
        "Stop parse at value should be : # <br><br>#",
        "Please pay attention at the spaces !",
        short1 + " and " + short2 + " have worked well for the last 5",
        "years.",
        "Enjoy!",
    };
}

// The window is 392 by 329 pixels with a tool-window border. Each control is added with its name
// and bounds first, then its own arguments.
TFormAbout::TFormAbout() : tk::Form("FormAbout", "About", 392, 329, tk::BorderStyle::ToolWindow) {
    // Add returns a reference to the control it creates, and its address is kept so later code can
    // reach the control. The title is joined to the version macro by literal concatenation at
    // compile time.
    LabelQuorvelTitle = &Add<tk::Label>("LabelQuorvelTitle", tk::Bounds{0, 0, 392, 18},
                                        "Quorvel version " QUORVEL_VERSION_SHORT,
                                        /*bold_font_px=*/15, /*centred=*/true);
    LabelMadeBy = &Add<tk::Label>("LabelMadeBy", tk::Bounds{0, 28, 392, 18},
                                  "Made by Brellix - http://www.brellix.example", 0, true);
    MemoInfo = &Add<tk::Memo>("MemoInfo", tk::Bounds{16, 56, 368, 232}, 0, about_lines());
    ButtonClose = &Add<tk::Button>("ButtonClose", tk::Bounds{312, 296, 75, 25}, 1, "Close");
    ButtonClose->OnClick = [this] { ButtonCloseClick(); };
    // Keyboard focus starts in the notes rather than on the Close button.
    SetActiveControl(MemoInfo);
}

// Bound to the Close button's click in the constructor.
void TFormAbout::ButtonCloseClick() {
    Close();
}
