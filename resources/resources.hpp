// The images stored with the window designs, compiled into the binary.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quorvel {

// The main window's 16 x 16 icon with alpha. The caller owns the result (g_object_unref).
GdkPixbuf* load_window_icon();
// The tray icon's designed 48 x 48 image, no alpha, shown when "icon.ico" could not be read.
// The caller owns the result (g_object_unref).
GdkPixbuf* load_tray_design_icon();

}  // namespace quorvel
