// The designs are laid out in pixels at 96 dpi; on a screen of another resolution every size is
// multiplied by the same factor. The arithmetic here is plain so it can be checked without a
// display.
#pragma once

#include <string_view>

namespace tk {

// The resolution the "Xft.dpi" entry of an X resource database text names, or 0 when it names
// none that makes sense.
double resource_dpi(std::string_view resources);

// The "Xft/DPI" value (in 1024ths of a dot per inch) of a settings daemon's _XSETTINGS_SETTINGS
// property, or -1 when the property holds none or is malformed.
int xsettings_dpi(std::string_view property);

// The factor against the designs' 96 dpi: from the settings daemon's resolution (1024ths of a
// dot per inch, -1 when none is set), else from the X resources, else exactly 1. GTK's own idea
// of the resolution is not used: without either setting it falls back to the X screen's
// physical size, which is too often wrong.
double dpi_scale(int xsettings_dpi_1024, std::string_view resources);

// A position rounds to the nearest pixel; a size rounds up, so that nothing laid out to fit at
// 96 dpi is cut at another resolution.
int scale_position(int value, double scale);
int scale_size(int value, double scale);

// The factor for the default screen, taken once, when the first window is built.
double DesignScale();

}  // namespace tk
