// The resolution factor and its rounding, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "toolkit/scale.hpp"

namespace {

// Only a line whose key is exactly Xft.dpi and whose value is a whole positive number counts. A
// value with trailing text, an empty value, zero, a negative number or a value as large as 100000
// all yield 0. A similar key yields 0 as well.
TEST(ResourceDpi, ReadsTheXftEntryOnly) {
    const std::pair<const char*, double> cases[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xft.antialias:\t1\nXft.dpi:   192\nXft.hinting:\t1\n", 192},
        {"Xft.dpi: 120", 120},
        {"Xft.dpi:\t144.5\n", 144.5},
        {"Xft.dpi: 96\nXft.dpi: 144\n", 144},  // the later entry wins, as in xrdb
        {"", 0},
        {"Xft.dpix: 144\n", 0},
        {"XTerm*dpi: 144\n", 0},
        {"Xft.dpi:\n", 0},
        {"Xft.dpi: 144dpi\n", 0},
        {"Xft.dpi: 0\n", 0},
        {"Xft.dpi: -96\n", 0},
        {"Xft.dpi: 100000\n", 0},
    };
    // The comparison uses exact double equality, so a fractional value such as 144.5 must come
    // back unrounded.
    for (auto [text, dpi] : cases) EXPECT_EQ(tk::resource_dpi(text), dpi) << text;
}

// A settings daemon's property as it lies on the owner window, in either byte order.
class SettingsProperty {
  public:
    // big_endian sets the order of every multi-byte number written afterwards. It also sets the
    // first byte that bytes() emits.
    explicit SettingsProperty(bool big_endian) : big_(big_endian) {}
    // An integer setting is type 0 followed by a 4-byte value. Negative values are cast to their
    // two's-complement bits, so -1 is written as ff ff ff ff.
    SettingsProperty& integer(const std::string& name, int32_t value) {
        head(0, name);
        put(static_cast<uint32_t>(value), 4);
        return *this;
    }
    // A string setting is type 1, then a 4-byte length, then the text padded with NULs to a
    // multiple of 4. For example, "Sans 10" is 7 bytes and gets one NUL.
    SettingsProperty& string(const std::string& name, const std::string& value) {
        head(1, name);
        put(static_cast<uint32_t>(value.size()), 4);
        body_ += value + std::string((4 - value.size() % 4) % 4, '\0');
        return *this;
    }
    // A colour setting is type 2 with 8 filler bytes. Only its length matters: a reader must step
    // over it to reach the settings after it.
    SettingsProperty& color(const std::string& name) {
        head(2, name);
        body_ += std::string(8, '\x7f');
        return *this;
    }
    // The header is one byte-order byte (1 for big endian, 0 for little), three zero bytes, a
    // 4-byte serial and the 4-byte setting count. The settings collected in body_ follow it.
    std::string bytes() const {
        std::string out(1, big_ ? '\1' : '\0');
        out += std::string(3, '\0');
        std::string numbers;
        auto put_to = [&](std::string& s, uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                // Big endian writes the most significant byte first, so 7 becomes 00 00 00 07.
                // Little endian writes 07 00 00 00.
                int shift = big_ ? 24 - 8 * i : 8 * i;
                s += static_cast<char>((v >> shift) & 0xff);
            }
        };
        put_to(out, 7);  // serial
        put_to(out, count_);
        return out + body_;
    }

  private:
    // Each setting opens with its type byte, a zero byte, a 2-byte name length, the name padded to
    // 4 bytes and a 4-byte last-change serial. "Xft/DPI" has 7 letters and gets one NUL, so its
    // head is 1+1+2+8+4 = 16 bytes.
    void head(int type, const std::string& name) {
        ++count_;
        body_ += static_cast<char>(type);
        body_ += '\0';
        put(static_cast<uint32_t>(name.size()), 2);
        body_ += name + std::string((4 - name.size() % 4) % 4, '\0');
        put(3, 4);  // last change
    }
    // This writes the low `size` bytes of v in the chosen order. With size 2, only the low 16 bits
    // of a name length survive.
    void put(uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            int shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            body_ += static_cast<char>((v >> shift) & 0xff);
        }
    }
    bool big_;
    // count_ is bumped once per setting so that bytes() can put the total in the header.
    uint32_t count_ = 0;
    std::string body_;
};

TEST(XsettingsDpi, FindsXftDpiAmongOtherSettingsInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        std::string full = SettingsProperty(big)
                               .string("Gtk/FontName", "Sans 10")
                               .color("Gtk/ColorScheme")
                               .integer("Xft/Antialias", 1)
                               .integer("Xft/DPI", 147456)
                               .integer("Xft/Hinting", 1)
                               .bytes();
        // 147456 is 144 × 1024, because the setting carries DPI in units of 1/1024 (see the
        // xsettings_1024 cases below).
        EXPECT_EQ(tk::xsettings_dpi(full), 147456);
        EXPECT_EQ(tk::xsettings_dpi(SettingsProperty(big).string("Xft/DPI", "144").bytes()), -1)
            << "a string of that name is not the setting";
        EXPECT_EQ(tk::xsettings_dpi(SettingsProperty(big).integer("Xft/DPI", -1).bytes()), -1);
        EXPECT_EQ(tk::xsettings_dpi(SettingsProperty(big).integer("Xft/DPIx", 98304).bytes()), -1);
        EXPECT_EQ(tk::xsettings_dpi(SettingsProperty(big).bytes()), -1);
        // A cut property is read as far as it goes, never beyond: the setting counts only once
        // its value is whole.
        const size_t dpi_end = SettingsProperty(big)
                                   .string("Gtk/FontName", "Sans 10")
                                   .color("Gtk/ColorScheme")
                                   .integer("Xft/Antialias", 1)
                                   .integer("Xft/DPI", 147456)
                                   .bytes()
                                   .size();
        // dpi_end is the length of the same property cut right after the DPI value. Any shorter
        // prefix stops inside or before that value and must give -1. Longer prefixes, including
        // ones that end partway through Xft/Hinting, must still find 147456.
        for (size_t n = 0; n < full.size(); ++n)
            EXPECT_EQ(tk::xsettings_dpi(full.substr(0, n)), n >= dpi_end ? 147456 : -1) << n;
    }
    // A first byte of 2 matches neither byte order, so nothing is read.
    EXPECT_EQ(tk::xsettings_dpi(std::string("\2\0\0\0", 4)), -1) << "unknown byte order";
}

// A usable daemon value is divided by 1024 and then by 96; failing that, the Xft.dpi resource is
// divided by 96; failing both, the scale is exactly 1.0. For example, 120*1024 gives 1.25 and the
// resource's 192 is ignored. Daemon values of 0 and 5*1024 are both rejected, so 144 from the
// resource gives 1.5.
TEST(DpiScale, SettingsDaemonThenResourceThenExactlyOne) {
    struct Case {
        int xsettings_1024;
        const char* resources;
        double scale;
    };
    const Case cases[] = {
        {-1, "", 1.0},
        {-1, "Xft.antialias: 1\n", 1.0},
        {96 * 1024, "", 1.0},
        {144 * 1024, "", 1.5},
        {120 * 1024, "Xft.dpi: 192\n", 1.25},  // the daemon's setting comes first
        {-1, "Xft.dpi: 192\n", 2.0},
        {0, "Xft.dpi: 144\n", 1.5},
        {5 * 1024, "Xft.dpi: 144\n", 1.5},  // a nonsense daemon setting is passed over
        {-1, "Xft.dpi: nonsense\n", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tk::dpi_scale(c.xsettings_1024, c.resources), c.scale)
            << c.xsettings_1024 << " " << c.resources;
}

// At a scale of 1.0 both functions must return their input unchanged. At other scales scale_size
// never falls below the exact product and stays under it plus one, so it rounds up, while
// scale_position stays within half a pixel. The 1e-6 slack covers float error where the product is
// whole, such as 120 × 1.25.
TEST(DpiScale, IdentityAtOneAndNeverCutsAtOtherScales) {
    for (int v = 0; v <= 1000; ++v) {
        ASSERT_EQ(tk::scale_position(v, 1.0), v);
        ASSERT_EQ(tk::scale_size(v, 1.0), v);
        for (double s : {1.25, 1.5, 2.0, 120.0 / 96, 144.0 / 96, 1.0 + 1 / 1024.0}) {
            double exact = v * s;
            int size = tk::scale_size(v, s), pos = tk::scale_position(v, s);
            ASSERT_GE(size, exact - 1e-6) << v << " x " << s;
            ASSERT_LT(size, exact + 1) << v << " x " << s;
            ASSERT_LE(std::abs(pos - exact), 0.5) << v << " x " << s;
        }
    }
    // 423 × 1.5 = 634.5 gives 635, and 377 × 1.5 = 565.5 gives 566. 120 × 1.25 is exactly 150 and
    // must not be pushed to 151. A position of 5 × 1.5 = 7.5 gives 8.
    EXPECT_EQ(tk::scale_size(423, 1.5), 635);
    EXPECT_EQ(tk::scale_size(377, 1.5), 566);
    EXPECT_EQ(tk::scale_size(120, 1.25), 150);
    EXPECT_EQ(tk::scale_position(5, 1.5), 8);
}

}  // namespace
