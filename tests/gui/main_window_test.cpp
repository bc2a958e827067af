// The main window's design on real GTK widgets: size, border, every control's place and
// properties, keyboard order, and the spin edit's and progress bar's range keeping.

#include "gui/gui_support.hpp"
#include "gui/main_design.hpp"

namespace {

using quorvel::test::AppFixture;
using quorvel::test::Design;
using quorvel::test::kDesign;
using quorvel::test::pump;

// Tries each control class that has a caption or text; a SpinEdit yields its value in decimal, and
// any other type yields an empty string, never compared because such entries, like ProgressBar's,
// have nullptr text.
std::string text_of(tk::Control* c) {
    if (auto* l = dynamic_cast<tk::Label*>(c)) return l->Caption();
    if (auto* e = dynamic_cast<tk::Edit*>(c)) return e->Text();
    if (auto* b = dynamic_cast<tk::Button*>(c)) return b->Caption();
    if (auto* x = dynamic_cast<tk::CheckBox*>(c)) return x->Caption();
    if (auto* g = dynamic_cast<tk::GroupBox*>(c)) return g->Caption();
    if (auto* s = dynamic_cast<tk::SpinEdit*>(c)) return std::to_string(s->Value());
    return {};
}

// The main window is built as designed, without running its creation handler.
class MainWindowDesign : public ::testing::Test {
  protected:
    // Shows the form and handles pending events so that its GdkWindow exists and widgets are
    // allocated before a test reads them.
    void SetUp() override {
        quorvel::test::init_gtk();
        form = std::make_unique<TFormMain>();
        form->Show();
        pump();
    }
    std::unique_ptr<TFormMain> form;
};

TEST_F(MainWindowDesign, ClientAreaIsFixedAt423By377) {
    GdkWindow* w = gtk_widget_get_window(form->window());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gdk_window_get_width(w), 423);
    EXPECT_EQ(gdk_window_get_height(w), 377);
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(form->window())));
    EXPECT_EQ(form->Caption(), "Quorvel By Brellix");

    // Asks for a larger, maximised window; the two pumps around a 50 ms sleep give the window
    // manager time to answer before the size is read again.
    gtk_window_resize(GTK_WINDOW(form->window()), 600, 500);
    gtk_window_maximize(GTK_WINDOW(form->window()));
    pump();
    g_usleep(50000);
    pump();
    EXPECT_EQ(gdk_window_get_width(w), 423);
    EXPECT_EQ(gdk_window_get_height(w), 377);
}

TEST_F(MainWindowDesign, WindowManagerIsOfferedNoMaximiseOrResize) {
    // The Motif hints carry the allowed title-bar functions: move, minimise, close only.
    GdkWindow* w = gtk_widget_get_window(form->window());
    GdkAtom hints = gdk_atom_intern("_MOTIF_WM_HINTS", FALSE);
    GdkAtom type;
    gint format, length;
    guchar* data = nullptr;
    // Reads five longs of _MOTIF_WM_HINTS: fields[0] is the flags word and fields[1] the functions
    // word.
    ASSERT_TRUE(gdk_property_get(w, hints, hints, 0, 5, FALSE, &type, &format, &length, &data));
    auto* fields = reinterpret_cast<long*>(data);
    const long kFunctionsFlag = 1, kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16,
               kClose = 32;
    EXPECT_TRUE(fields[0] & kFunctionsFlag);
    // With these bits, fields[1] must have 2 and 16 clear (mask 18) and 4, 8 and 32 set (together
    // 44).
    EXPECT_EQ(fields[1] & (kResize | kMaximise), 0);
    EXPECT_EQ(fields[1] & (kMove | kMinimise | kClose), kMove | kMinimise | kClose);
    g_free(data);
}

TEST_F(MainWindowDesign, EveryControlHasItsDesignedPlaceTextAndFlags) {
    for (const Design& d : kDesign) {
        SCOPED_TRACE(d.name);
        tk::Control* c = form->FindControl(d.name);
        ASSERT_NE(c, nullptr);
        // "window" maps to the form itself; any other parent is looked up and must be a Container,
        // or dynamic_cast gives nullptr and the next assert fails.
        tk::Container* parent = std::string(d.parent) == "window"
                                    ? static_cast<tk::Container*>(form.get())
                                    : dynamic_cast<tk::Container*>(form->FindControl(d.parent));
        ASSERT_NE(parent, nullptr);
        int x = -1, y = -1;
        // Measured from the parent's client widget, so a group box's frame and caption are not
        // counted in the position.
        ASSERT_TRUE(gtk_widget_translate_coordinates(c->widget(), parent->client(), 0, 0, &x, &y));
        EXPECT_EQ(x, d.bounds.left);
        EXPECT_EQ(y, d.bounds.top);
        GtkAllocation a;
        gtk_widget_get_allocation(c->widget(), &a);
        if (dynamic_cast<tk::Label*>(c)) {
            // Labels size themselves to their caption: nothing may be cut off.
            GtkRequisition natural;
            gtk_widget_size_request(c->widget(), &natural);
            EXPECT_GE(a.width, natural.width);
        } else {
            // Every control but a label must match its designed size exactly.
            EXPECT_EQ(a.width, d.bounds.width);
            EXPECT_EQ(a.height, d.bounds.height);
        }
        if (d.text) {
            EXPECT_EQ(text_of(c), d.text);
        }
        if (auto* e = dynamic_cast<tk::Edit*>(c)) {
            EXPECT_EQ(e->ReadOnly(), d.read_only);
        }
        // Checked for every control, labels included, whose -1 means they take no focus.
        EXPECT_EQ(c->tab_order(), d.tab_order);
    }
    // Components and ranges that kDesign does not describe.
    EXPECT_TRUE(form->CheckBoxAutomaticLogging->Checked());
    EXPECT_FALSE(form->Timer.Enabled());
    EXPECT_EQ(form->Timer.Interval(), 1000u);
    EXPECT_FALSE(form->TrayIcon.Visible());
    EXPECT_EQ(form->TrayIcon.Hint(), "");
    EXPECT_EQ(form->TrayIcon.image().width(), 48);
    auto* bar = form->ProgressBar;
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(bar->Step(), 1000);
    EXPECT_EQ(form->SpinEditRefresh->MinValue(), 1);
    EXPECT_EQ(form->SpinEditRefresh->MaxValue(), 99999);
    GtkAllocation client;
    // The group box is 408 by 280 outside; its client area is 404 by 249, the other 4 and 31
    // pixels going to frame and caption.
    gtk_widget_get_allocation(form->GroupBoxSettings->client(), &client);
    EXPECT_EQ(client.width, 404);
    EXPECT_EQ(client.height, 249);
}

TEST_F(MainWindowDesign, StartButtonHasItsOwnBoldFont) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(form->ButtonStartLogging->widget()));
    PangoFontDescription* font = gtk_widget_get_style(label)->font_desc;
    EXPECT_EQ(pango_font_description_get_weight(font), PANGO_WEIGHT_BOLD);
    // An absolute size is in device units, so 13 * PANGO_SCALE means 13 pixels, not points.
    EXPECT_EQ(pango_font_description_get_size(font), 13 * PANGO_SCALE);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font));
    // The font survives a caption change.
    form->ButtonStartLogging->SetCaption("Stop Logging");
    // The label is fetched again, so the check covers the child that shows the new caption.
    label = gtk_bin_get_child(GTK_BIN(form->ButtonStartLogging->widget()));
    EXPECT_EQ(pango_font_description_get_weight(gtk_widget_get_style(label)->font_desc),
              PANGO_WEIGHT_BOLD);
}

TEST_F(MainWindowDesign, TabFollowsTheDesignedOrderAndSkipsEditStartParse1) {
    std::vector<std::string> seen;
    pump();
    // Tab moves as in the window that has the keyboard. Which window the X server gives the
    // keyboard to depends on the pointer and on other clients of the shared display, so the
    // window is told it has it, as the server tells the active window.
    GdkEvent* focus_in = gdk_event_new(GDK_FOCUS_CHANGE);
    // The event holds a reference to its window that gdk_event_free drops, hence the g_object_ref.
    focus_in->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(form->window())));
    focus_in->focus_change.send_event = TRUE;
    focus_in->focus_change.in = TRUE;
    gtk_widget_send_focus_change(form->window(), focus_in);
    gdk_event_free(focus_in);
    ASSERT_TRUE(gtk_window_has_toplevel_focus(GTK_WINDOW(form->window())));
    // The cycle is checked from EditWWW1 onwards.
    form->EditWWW1->SetFocus();
    // 28 steps are the 13-control cycle twice plus two, so the wrap from ButtonHideToTray back to
    // EditWWW1 is seen twice.
    for (int i = 0; i < 28; ++i) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(form->window()));
        ASSERT_NE(focus, nullptr);
        seen.push_back(gtk_widget_get_name(focus));
        // Moves focus forward as a Tab press would, without any key event.
        gtk_widget_child_focus(form->window(), GTK_DIR_TAB_FORWARD);
    }
    const std::vector<std::string> cycle = {"EditWWW1",
                                            "EditEndParse1",
                                            "EditWWW2",
                                            "EditStartParse2",
                                            "EditEndParse2",
                                            "ButtonSetDefaults",
                                            "CheckBoxAutomaticLogging",
                                            "EditLogName",
                                            "SpinEditRefresh",
                                            "EditWANIP",
                                            "ButtonStartLogging",
                                            "ButtonAbout",
                                            "ButtonHideToTray"};
    // Compared with wrap-around, so step 13 must be EditWWW1 again; EditStartParse1, tab 0 in the
    // group box, never appears.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cycle[i % cycle.size()]) << i;

    // Still reachable by mouse.
    form->EditStartParse1->SetFocus();
    // Giving focus directly still works for the control that Tab skips.
    EXPECT_TRUE(form->EditStartParse1->Focused());
}

TEST_F(MainWindowDesign, SpinEditClampsAndOnlyUserChangesRunTheHandler) {
    int changes = 0;
    form->SpinEditRefresh->OnChange = [&] { ++changes; };
    // Requested and resulting values: below 1 becomes 1, above 99999 becomes 99999, values in
    // range pass unchanged.
    const std::pair<int64_t, int> cases[] = {{0, 1},   {-5, 1},        {250000, 99999},
                                             {45, 45}, {99999, 99999}, {1, 1}};
    for (auto [in, out] : cases) {
        form->SpinEditRefresh->SetValue(in);
        EXPECT_EQ(form->SpinEditRefresh->Value(), out) << in;
    }
    // All six SetValue calls are programmatic, so OnChange ran for none of them.
    EXPECT_EQ(changes, 0);
    // The arrow, as the user presses it.
    gtk_spin_button_spin(GTK_SPIN_BUTTON(form->SpinEditRefresh->widget()), GTK_SPIN_STEP_FORWARD,
                         1);
    // The last SetValue left 1; one step forward gives 2, and this user change runs OnChange once.
    EXPECT_EQ(form->SpinEditRefresh->Value(), 2);
    EXPECT_EQ(changes, 1);
}

TEST(ProgressBarRange, PositionAndRangeKeepEachOtherInRange) {
    quorvel::test::init_gtk();
    tk::Form form("F", "F", 100, 50, tk::BorderStyle::Single);
    auto& bar = form.Add<tk::ProgressBar>("P", tk::Bounds{0, 0, 100, 20}, 0, 0, 100, 0, 1000);
    struct Step {
        char op;  // 'p' position, 'x' maximum, 'n' minimum
        int value;
        int min, max, pos;
    };
    // Traced: position clamps into range (150 to 100, -3 to 0); lowering max below position pulls
    // position down (1000); raising min above position pushes it up; max below min drags min along
    // (100), and min above max drags max along (500).
    const Step steps[] = {
        {'p', 50, 0, 100, 50},       {'p', 150, 0, 100, 100},       {'p', -3, 0, 100, 0},
        {'x', 30000, 0, 30000, 0},   {'p', 31000, 0, 30000, 30000}, {'x', 1000, 0, 1000, 1000},
        {'n', 200, 200, 1000, 1000}, {'x', 100, 100, 100, 100},     {'n', 500, 500, 500, 500},
    };
    for (const Step& s : steps) {
        if (s.op == 'p') bar.SetPosition(s.value);
        if (s.op == 'x') bar.SetMax(s.value);
        if (s.op == 'n') bar.SetMin(s.value);
        // Labels failures with the step, such as "x30000".
        SCOPED_TRACE(std::string(1, s.op) + std::to_string(s.value));
        EXPECT_EQ(bar.Min(), s.min);
        EXPECT_EQ(bar.Max(), s.max);
        EXPECT_EQ(bar.Position(), s.pos);
    }
}

TEST(Timer, TicksReachANestedModalLoopAndStopWhenDisabled) {
    quorvel::test::init_gtk();
    tk::Form modal("Modal", "Modal", 100, 50, tk::BorderStyle::ToolWindow);
    tk::Timer timer(10);
    int ticks = 0;
    timer.OnTimer = [&] {
        // Closing on the third tick ends ShowModal, so all three ticks must arrive while its
        // nested loop runs.
        if (++ticks == 3) modal.Close();
    };
    timer.SetEnabled(true);
    // A safety net so that a missing tick fails the test instead of hanging it.
    guint guard = g_timeout_add(
        5000,
        +[](gpointer f) -> gboolean {
            static_cast<tk::Form*>(f)->Close();
            return FALSE;
        },
        &modal);
    // A form closed from code returns Cancel as its modal result.
    EXPECT_EQ(modal.ShowModal(), tk::ModalResult::Cancel);
    g_source_remove(guard);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(modal.Visible());
    timer.SetEnabled(false);
    // Several intervals of a second timer at the same rate: a disabled timer whose clock kept
    // running would tick meanwhile.
    tk::Timer witness(10);
    int witness_ticks = 0;
    witness.OnTimer = [&] { ++witness_ticks; };
    witness.SetEnabled(true);
    // Five ticks of the 10 ms witness take at least five intervals of the disabled timer, long
    // enough for it to tick if it still ran.
    ASSERT_TRUE(quorvel::test::pump_until([&] { return witness_ticks >= 5; }));
    EXPECT_EQ(ticks, 3) << "a disabled timer does not tick";
}

// Both '/' and '\' count as separators and the result keeps the last one: "/a\b/c\quorvel" gives
// "/a\b/c\", and a path without any separator gives an empty string.
TEST(ExeDir, CutsAfterTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/quorvel/quorvel", "/opt/quorvel/"},
        {"/quorvel", "/"},
        {"/a\\b/c\\quorvel", "/a\\b/c\\"},
        {"relative/quorvel", ""},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(quorvel::exe_dir_from_path(in), out) << in;
}

}  // namespace
