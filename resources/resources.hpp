// The images stored with the window designs, compiled into the binary.
#pragma once

#include "toolkit/image.hpp"

namespace quorvel {

// The main window's 16 x 16 icon with alpha.
tk::Image load_window_icon();
// The tray icon's designed 48 x 48 image, no alpha, shown when "icon.ico" could not be read.
tk::Image load_tray_design_icon();

}  // namespace quorvel
