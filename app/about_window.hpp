// The About window: name, version, maker and the usage notes.
#pragma once

#include <string>
#include <vector>

#include "toolkit/form.hpp"

// The usage notes, line by line.
std::vector<std::string> about_lines();

class TFormAbout : public tk::Form {
  public:
    TFormAbout();

    tk::Label* LabelQuorvelTitle;
    tk::Label* LabelMadeBy;
    tk::Memo* MemoInfo;
    tk::Button* ButtonClose;

    void ButtonCloseClick();
};
