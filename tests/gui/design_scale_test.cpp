// Both windows on desktops of other resolutions and fonts: every bound scaled from the 96-dpi
// design, and no control's text wider than its box, whatever font a gtkrc or a settings daemon
// hands out.
#include <cmath>
#include <cstdlib>

#include "gui/gui_support.hpp"
#include "gui/main_design.hpp"
#include "toolkit/scale.hpp"
// Last: it brings in Xlib, whose macros clash with GoogleTest's names.
#include "gui/desktop_support.hpp"

namespace {

using quorvel::test::Desktop;
using quorvel::test::kDesign;
using quorvel::test::pump_until;

// One desktop setup: the window manager, the settings given through an xsettings daemon, X
// resources, a user gtkrc, and the scale the design must be shown at.
struct DesktopCase {
    const char* name;
    const char* wm;
    const char* xsettings;  // xsettingsd configuration, or empty
    const char* resources;  // X resources, or empty
    const char* gtkrc;      // a user's gtkrc, or empty
    double scale;           // what the layout must be scaled by
};

// A user gtkrc that forces an 11-point Sans onto every widget, larger than the design's 8 points,
// to check that controls still carry the design's own fonts.
const char kBigFontRc[] =
    "gtk-font-name = \"Sans 11\"\n"
    "style \"user-font\" { font_name = \"Sans 11\" }\n"
    "widget \"*\" style \"user-font\"\n";

// Xft/DPI is given in 1024ths of a dot per inch, so 98304 is 96 dpi and 147456 is 144, a scale of
// 1.5. When both the daemon and X resources give a DPI, the daemon's 192 wins over the resource's
// 120, giving 2.0. Cases that change only the font keep a scale of 1.0.
const DesktopCase kDesktops[] = {
    {"Plain", "openbox", "", "", "", 1.0},
    {"Xsettings96", "metacity", "Xft/DPI 98304\n", "", "", 1.0},
    {"Xsettings144", "metacity", "Xft/DPI 147456\n", "", "", 1.5},
    {"Resource120", "openbox", "", "Xft.dpi: 120\n", "", 1.25},
    {"Resource144", "metacity", "", "Xft.dpi:\t144\n", "", 1.5},
    {"Resource192", "openbox", "", "Xft.dpi: 192\n", "", 2.0},
    {"XsettingsBeforeResource", "openbox", "Xft/DPI 196608\n", "Xft.dpi: 120\n", "", 2.0},
    {"DaemonFontSans10", "metacity", "Gtk/FontName \"Sans 10\"\n", "", "", 1.0},
    {"DaemonFontSans11At120", "openbox", "Gtk/FontName \"Sans 11\"\nXft/DPI 122880\n", "", "",
     1.25},
    {"GtkrcSans11", "openbox", "", "", kBigFontRc, 1.0},
    {"GtkrcSans11At192", "metacity", "", "Xft.dpi: 192\n", kBigFontRc, 2.0},
};

class DesktopLayout : public ::testing::TestWithParam<DesktopCase> {};

// Brings up the desktop, then runs DesignProbe in a child process on it.
TEST_P(DesktopLayout, BothWindowsAreTheDesignAtTheDesktopsScale) {
    const DesktopCase& c = GetParam();
    // The desktop must be ready before its xsettings and resources are set, and both are set
    // before the child process is started.
    Desktop desktop(c.wm);
    ASSERT_TRUE(desktop.ready());
    if (*c.xsettings) desktop.xsettings(c.xsettings);
    if (*c.resources) desktop.resources(c.resources);
    // A fresh home directory holds the gtkrc, and GTK2_RC_FILES points the child's GTK at it.
    quorvel::test::Sandbox home;
    // The expected scale reaches the child through QUORVEL_PROBE_SCALE. std::to_string writes it
    // with six decimals, as in "1.250000", which atof reads back.
    std::vector<std::string> env = {"QUORVEL_PROBE_SCALE=" + std::to_string(c.scale)};
    if (*c.gtkrc) {
        home.write("gtkrc", c.gtkrc);
        env.push_back("GTK2_RC_FILES=" + home.path("gtkrc"));
    }
    std::string output;
    // The test binary runs itself on this desktop, filtered to DesignProbe. A skipped probe or an
    // empty filter would also exit with 0, so the one-test PASSED line is required as well.
    int status = desktop.run({"/proc/self/exe", "--gtest_filter=DesignProbe.*"}, env, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Each case's name becomes the test's suffix, as in
// Desktops/DesktopLayout.BothWindowsAreTheDesignAtTheDesktopsScale/Resource120.
INSTANTIATE_TEST_SUITE_P(Desktops, DesktopLayout, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

int tolerance(double scale) {
    // Scaled bounds may be off by one pixel through rounding. A design width of 75 at 1.25 is
    // 93.75, so 93 or 94 passes and 95 fails.
    return scale == 1.0 ? 0 : 1;  // exact at the design's own resolution
}

void expect_near_scaled(int actual, int design, double scale, const char* what) {
    EXPECT_LE(std::abs(actual - design * scale), tolerance(scale))
        << what << ": " << actual << " for design " << design << " x " << scale;
}

// The text of a label widget lies within `box_width` and within the widget's own allocation.
void expect_text_fits(GtkWidget* label, int box_width, const std::string& what) {
    int width = 0, height = 0;
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &width, &height);
    GtkAllocation a;
    gtk_widget_get_allocation(label, &a);
    EXPECT_LE(width, box_width) << what << ": text wider than its box";
    EXPECT_LE(width, a.width) << what << ": text wider than its allocation";
    EXPECT_LE(height, a.height) << what << ": text taller than its allocation";
}

// The font carried by a control's text widget: the design's, absolute, scaled.
void expect_font(GtkWidget* widget, double px, bool bold, const std::string& what) {
    // The font must be given in absolute device units, so the desktop's DPI cannot scale it again.
    // Its size must be the design pixel size times DesignScale, in Pango units, within one unit.
    const PangoFontDescription* f = gtk_widget_get_style(widget)->font_desc;
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(f)) << what;
    EXPECT_NEAR(pango_font_description_get_size(f), px * tk::DesignScale() * PANGO_SCALE, 1)
        << what;
    EXPECT_EQ(pango_font_description_get_weight(f) == PANGO_WEIGHT_BOLD, bold) << what;
}

// Used in a poll loop, since the window may exist before it is mapped or before it reaches the
// requested size.
bool laid_out(tk::Form& form, int width, int height) {
    GdkWindow* w = gtk_widget_get_window(form.window());
    return w && gtk_widget_get_mapped(form.window()) && gdk_window_get_width(w) == width &&
           gdk_window_get_height(w) == height;
}

// Runs only in the child that DesktopLayout starts on its own desktop.
TEST(DesignProbe, MeasureOnThisDesktop) {
    const char* expected = std::getenv("QUORVEL_PROBE_SCALE");
    // Without the variable, as in an ordinary test run, the probe skips instead of measuring an
    // unknown desktop.
    if (!expected) GTEST_SKIP() << "run by DesktopLayout on a desktop of its own";
    const double scale = std::atof(expected);
    quorvel::test::init_gtk();
    // DesignScale must already match the case's expected scale before any bound is measured.
    ASSERT_NEAR(tk::DesignScale(), scale, 1e-6);
    // The design font's 8 points at 96 dpi, about 10.67 pixels before scaling.
    const double design_px = 8 * 96 / 72.0;

    TFormMain main;
    TFormAbout about;
    main.Show();
    about.Show();
    const int w = tk::scale_size(423, scale), h = tk::scale_size(377, scale);
    // Events are pumped until both windows are mapped at their scaled sizes: the main window at
    // 423 x 377 and the About window at 392 x 329, both scaled.
    ASSERT_TRUE(pump_until([&] {
        return laid_out(main, w, h) &&
               laid_out(about, tk::scale_size(392, scale), tk::scale_size(329, scale));
    })) << "windows not mapped at their scaled size";
    // w and h come from scale_size itself, so these lines check that its rounding stays within one
    // pixel of the exact product.
    expect_near_scaled(w, 423, scale, "client width");
    expect_near_scaled(h, 377, scale, "client height");

    for (const auto& d : kDesign) {
        SCOPED_TRACE(d.name);
        tk::Control* c = main.FindControl(d.name);
        ASSERT_NE(c, nullptr);
        // Positions are taken relative to the client area of the control's design parent, which is
        // either the window itself or a container control.
        tk::Container* parent = std::string(d.parent) == "window"
                                    ? static_cast<tk::Container*>(&main)
                                    : dynamic_cast<tk::Container*>(main.FindControl(d.parent));
        int x = -1, y = -1;
        // The assert stops the control's checks when the coordinates cannot be translated, before
        // x and y still holding -1 would be compared.
        ASSERT_TRUE(gtk_widget_translate_coordinates(c->widget(), parent->client(), 0, 0, &x, &y));
        expect_near_scaled(x, d.bounds.left, scale, "left");
        expect_near_scaled(y, d.bounds.top, scale, "top");
        GtkAllocation a;
        gtk_widget_get_allocation(c->widget(), &a);
        const int box_width = tk::scale_size(d.bounds.width, scale);
        // Labels skip the width and height comparison. They are judged by their text fitting the
        // scaled design width, and by their position and font.
        if (dynamic_cast<tk::Label*>(c)) {
            expect_text_fits(c->widget(), box_width, d.name);
            expect_font(c->widget(), design_px, false, d.name);
            continue;
        }
        expect_near_scaled(a.width, d.bounds.width, scale, "width");
        expect_near_scaled(a.height, d.bounds.height, scale, "height");
        GtkWidget* text = nullptr;
        // The caption of a button or check box is its bin child, and a group box's caption is the
        // frame's label widget. Other controls carry their font on their own widget.
        if (dynamic_cast<tk::Button*>(c) || dynamic_cast<tk::CheckBox*>(c))
            text = gtk_bin_get_child(GTK_BIN(c->widget()));
        if (dynamic_cast<tk::GroupBox*>(c))
            text = gtk_frame_get_label_widget(GTK_FRAME(c->widget()));
        if (text) {
            // The caption inside the control's own box.
            GtkAllocation t;
            gtk_widget_get_allocation(text, &t);
            EXPECT_GE(t.x, a.x);
            EXPECT_LE(t.x + t.width, a.x + a.width);
            expect_text_fits(text, a.width, d.name);
            // ButtonStartLogging alone has its own caption font, 13 design pixels and bold,
            // instead of the default.
            bool own = c == main.ButtonStartLogging;
            expect_font(text, own ? 13 : design_px, own, d.name);
        } else {
            expect_font(c->widget(), design_px, false, d.name);
        }
        // For an entry only the text's height is checked against the box, not its width.
        if (auto* e = dynamic_cast<tk::Edit*>(c)) {
            int tw, th;
            pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(e->widget())), &tw, &th);
            EXPECT_LE(th, a.height) << "entry text taller than the entry";
        }
    }
    GtkAllocation client;
    // The group box's client area must be 404 x 249 design pixels, scaled.
    gtk_widget_get_allocation(main.GroupBoxSettings->client(), &client);
    expect_near_scaled(client.width, 404, scale, "group client width");
    expect_near_scaled(client.height, 249, scale, "group client height");

    // The About window: its labels span the window and must not be cut.
    expect_text_fits(about.LabelQuorvelTitle->widget(), tk::scale_size(392, scale), "title");
    // The About window's title must be 15 design pixels and bold.
    expect_font(about.LabelQuorvelTitle->widget(), 15, true, "title");
    expect_text_fits(about.LabelMadeBy->widget(), tk::scale_size(392, scale), "made by");
    expect_text_fits(gtk_bin_get_child(GTK_BIN(about.ButtonClose->widget())),
                     tk::scale_size(75, scale), "Close");
    // The memo's font is read from its text view, while its size is read from its outer widget and
    // compared with 368 x 232.
    expect_font(about.MemoInfo->text_view(), design_px, false, "memo");
    GtkAllocation memo;
    gtk_widget_get_allocation(about.MemoInfo->widget(), &memo);
    expect_near_scaled(memo.width, 368, scale, "memo width");
    expect_near_scaled(memo.height, 232, scale, "memo height");
}

}  // namespace
