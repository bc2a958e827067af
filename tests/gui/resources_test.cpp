// The built-in images and the icon.ico shipped beside the executable.
#include "resources/resources.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "toolkit/pixbuf.hpp"

namespace {

// QUORVEL_TEST_DATA must expand to a string literal at build time; the icon is found one level
// above that directory, under resources/.
const std::string kIconFile = std::string(QUORVEL_TEST_DATA) + "/../resources/icon.ico";

// A null pixbuf ends this helper with a fatal failure. Otherwise it checks a square image of
// `size` pixels with 8-bit samples. Four channels must come with alpha and three without it.
void expect_image(GdkPixbuf* pixbuf, int size, int channels) {
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), channels);
    EXPECT_EQ(gdk_pixbuf_get_has_alpha(pixbuf), channels == 4);
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
}

// The globe leaves the corners clear and covers the centre.
void expect_globe_alpha(GdkPixbuf* pixbuf) {
    // This reads 4 bytes per pixel with alpha as the fourth byte, so it is only meaningful for
    // RGBA images. px[3] is the top-left pixel's alpha. For a 16-pixel icon, mid is 8, so the
    // centre alpha sits at 8*stride + 32 + 3.
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int mid = gdk_pixbuf_get_width(pixbuf) / 2;
    EXPECT_EQ(px[3], 0) << "corner";
    EXPECT_EQ(px[mid * stride + mid * 4 + 3], 255) << "centre";
}

TEST(Resources, WindowIconIs16PixelsWithAlpha) {
    tk::Image icon = quorvel::load_window_icon();
    expect_image(tk::pixbuf_of(icon), 16, 4);
    expect_globe_alpha(tk::pixbuf_of(icon));
}

TEST(Resources, TrayDesignIconIs48PixelsWithoutAlpha) {
    tk::Image icon = quorvel::load_tray_design_icon();
    expect_image(tk::pixbuf_of(icon), 48, 3);
}

TEST(Resources, IconFileHoldsSeveralSizesAndLoads) {
    std::ifstream in(kIconFile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 6u);
    auto u8 = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(bytes.at(i))); };
    // In the ICO header, bytes 2–3 hold the little-endian resource type, which is 1 for icons.
    // Bytes 4–5 hold the number of images.
    ASSERT_EQ(u8(2) | u8(3) << 8, 1u) << "not an icon file";
    unsigned count = u8(4) | u8(5) << 8;
    std::set<unsigned> sizes;
    // Directory entries are 16 bytes each and start at offset 6, and each one begins with its
    // width byte; the third entry's width is at 6 + 32 = 38. bytes.at throws if the file is
    // shorter than its count claims.
    for (unsigned k = 0; k < count; ++k) sizes.insert(u8(6 + 16 * k));
    EXPECT_TRUE(sizes.count(16) && sizes.count(32) && sizes.count(48));

    // As the program reads it.
    tk::Image icon = tk::Image::FromIconFile(kIconFile);
    GdkPixbuf* pixbuf = tk::pixbuf_of(icon);
    ASSERT_NE(pixbuf, nullptr);
    // The loader may pick any size the file lists. The test only requires that the size is one of
    // them and that the image is square.
    EXPECT_TRUE(sizes.count(gdk_pixbuf_get_width(pixbuf)));
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    expect_globe_alpha(pixbuf);
}

}  // namespace
