/*
 * Works out the factor that multiplies sizes laid out at 96 dpi. It takes the settings daemon's
 * Xft/DPI if plausible, else the Xft.dpi X resource, else 1. The parsing and rounding functions
 * work on plain strings and numbers; only xsettings_property and DesignScale query the X server.
 * DesignScale computes its value once, in a function-local static on the first call, and needs the
 * default GDK display by then.
 */
#include "toolkit/scale.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tk {

namespace {

// Outside this range a setting is a mistake rather than a screen.
bool plausible_dpi(double dpi) {
    return dpi >= 24 && dpi <= 1200;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Reads the settings property's numbers in the byte order it declares.
class SettingsReader {
  public:
    explicit SettingsReader(std::string_view data) : data_(data) {}
    bool ok() const { return ok_; }
    void skip(size_t n) {
        // Comparing n with the remaining length, not pos_ + n, keeps a huge n from wrapping
        // around. Once a read fails, ok_ stays false, and later reads return 0 or an empty view.
        if (n > data_.size() - pos_) {
            ok_ = false;
            pos_ = data_.size();
        } else {
            pos_ += n;
        }
    }
    uint32_t number(size_t size) {
        if (size > data_.size() - pos_) {
            ok_ = false;
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < size; ++i) {
            // Builds the value most significant byte first. For the bytes 01 00, little-endian
            // order reads the 00 first and gives 1; big-endian gives 256.
            uint32_t byte = static_cast<unsigned char>(data_[pos_ + (big_ ? i : size - 1 - i)]);
            v = (v << 8) | byte;
        }
        pos_ += size;
        return v;
    }
    std::string_view bytes(size_t n) {
        if (n > data_.size() - pos_) {
            ok_ = false;
            return {};
        }
        std::string_view v = data_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    void set_big_endian(bool big) { big_ = big; }

  private:
    std::string_view data_;
    size_t pos_ = 0;
    bool big_ = false;
    bool ok_ = true;
};

size_t padded(size_t n) {
    // Rounds up to a multiple of 4, the property's padding: 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~size_t{3};
}

}  // namespace

int xsettings_dpi(std::string_view property) {
    SettingsReader r(property);
    // The first byte gives the byte order, 0 for little-endian and 1 for big-endian; any other
    // value means the data is rejected.
    uint32_t order = r.number(1);
    if (!r.ok() || order > 1) return -1;
    r.set_big_endian(order == 1);
    r.skip(3);
    r.number(4);  // serial
    uint32_t count = r.number(4);
    // Each entry is a type byte, a pad byte, a 2-byte name length, the name padded to 4 bytes and
    // a 4-byte serial, then its value. The value is 4 bytes for type 0, a 4-byte length plus
    // padded bytes for type 1, and 8 bytes for type 2. Any other type ends the walk, because its
    // length cannot be known.
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        uint32_t type = r.number(1);
        r.skip(1);
        uint32_t name_length = r.number(2);
        std::string_view name = r.bytes(name_length);
        r.skip(padded(name_length) - name_length);
        r.number(4);  // last change serial
        if (type == 0) {
            auto value = static_cast<int32_t>(r.number(4));
            // The name counts only after a complete read. A non-positive value counts as unset;
            // 98304 is 96 dpi in 1024ths.
            if (r.ok() && name == "Xft/DPI") return value > 0 ? value : -1;
        } else if (type == 1) {
            uint32_t length = r.number(4);
            r.skip(padded(length));
        } else if (type == 2) {
            r.skip(8);
        } else {
            return -1;
        }
    }
    return -1;
}

double resource_dpi(std::string_view resources) {
    double found = 0;
    while (!resources.empty()) {
        size_t nl = resources.find('\n');
        std::string_view line = resources.substr(0, nl);
        // With no newline left, the rest is consumed whole, so the last line needs no terminator.
        resources.remove_prefix(nl == std::string_view::npos ? resources.size() : nl + 1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (trim(line.substr(0, colon)) != "Xft.dpi") continue;
        std::string value(trim(line.substr(colon + 1)));
        char* end = nullptr;
        double dpi = std::strtod(value.c_str(), &end);
        // As with xrdb, a later entry replaces an earlier one.
        if (!value.empty() && end && *end == '\0') found = plausible_dpi(dpi) ? dpi : 0;
    }
    return found;
}

double dpi_scale(int xsettings_dpi_1024, std::string_view resources) {
    if (xsettings_dpi_1024 > 0) {
        // For example, 147456 / 1024 = 144 dpi, which gives a factor of 1.5.
        double dpi = xsettings_dpi_1024 / 1024.0;
        if (plausible_dpi(dpi)) return dpi / 96.0;
    }
    double dpi = resource_dpi(resources);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

int scale_position(int value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}

int scale_size(int value, double scale) {
    // The small allowance keeps exact products (120 x 1.5) from rounding up by float noise.
    return static_cast<int>(std::ceil(value * scale - 1e-6));
}

namespace {

// The settings daemon's property, read straight from the window that owns its selection.
std::string xsettings_property(Display* x, int screen) {
    std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    Window owner = XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False));
    if (owner == None) return {};
    Atom property = XInternAtom(x, "_XSETTINGS_SETTINGS", False), type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The daemon may go away between the two requests.
    gdk_error_trap_push();
    // Asks for up to 0x10000 32-bit units of the property, typed as its own atom. A result not in
    // 8-bit format leaves the text empty.
    int status = XGetWindowProperty(x, owner, property, 0, 0x10000, False, property, &type, &format,
                                    &count, &after, &data);
    gdk_error_trap_pop();
    std::string text;
    if (status == Success && data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

}  // namespace

double DesignScale() {
    static const double scale = [] {
        GdkDisplay* display = gdk_display_get_default();
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        int screen = gdk_screen_get_number(gdk_display_get_default_screen(display));
        const char* resources = XResourceManagerString(x);
        return dpi_scale(xsettings_dpi(xsettings_property(x, screen)), resources ? resources : "");
    }();
    return scale;
}

}  // namespace tk
