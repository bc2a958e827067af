// The tray icon in a real freedesktop tray (trayer) and the modal About window.
#include <gdk/gdkkeysyms.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>

#include "gui/gui_support.hpp"
#include "net/loopback_server.hpp"
#include "settings/defaults.hpp"
#include "toolkit/pixbuf.hpp"

// Xlib's macros clash with GoogleTest's names: include it last.
#include <gdk/gdkx.h>

namespace {

using quorvel::test::AppFixture;
using quorvel::test::pump;
using quorvel::test::pump_until;

// A one-image 16 x 16 icon file of a single colour, in the BMP form of the icon format.
std::string solid_icon(uint8_t r, uint8_t g, uint8_t b) {
    // Bytes go out little-endian: u16 appends the low byte then the high one, and u32 appends the
    // low half then the high half, so u32(40) adds 28 00 00 00.
    std::string ico;
    auto u16 = [&](uint16_t v) { ico.append({char(v & 0xff), char(v >> 8)}); };
    auto u32 = [&](uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xffff));
        u16(static_cast<uint16_t>(v >> 16));
    };
    // Sizes of the BMP image inside an icon file: 16 x 16 pixels of 4 bytes is 1024, the 1-bit
    // mask takes 16 rows padded to 4 bytes each (64), and with the 40-byte info header the image
    // is 40 + 1024 + 64 = 1128 bytes.
    const uint32_t pixels = 16 * 16 * 4, mask = 16 * 4, image = 40 + pixels + mask;
    u16(0), u16(1), u16(1);  // icon directory, one image
    // Width and height 16, no palette, and the reserved zero byte.
    ico += char(16), ico += char(16), ico += '\0', ico += '\0';
    // Planes 1 and 32 bits per pixel, then the image size and its offset, 22: just past the 6-byte
    // directory and this single 16-byte entry.
    u16(1), u16(32), u32(image), u32(6 + 16);  // directory entry
    // The info header gives height 32 because the icon format counts the colour rows and the mask
    // rows together; compression 0 means plain pixels.
    u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(pixels), u32(0), u32(0), u32(0), u32(0);
    // Each pixel is written blue, green, red, alpha, so the red argument lands in the third byte
    // and alpha 0xff makes the colour opaque.
    for (int i = 0; i < 16 * 16; ++i) ico.append({char(b), char(g), char(r), char(0xff)});
    // An all-zero mask leaves every pixel shown.
    ico.append(mask, '\0');
    return ico;
}

// Starts one real tray for the whole suite, so each test's status icon can be embedded in it and
// clicked on screen.
class Tray : public AppFixture {
  protected:
    static void SetUpTestSuite() {
        quorvel::test::init_gtk();
        // If the tray program cannot be started, the child ends with 127 and no selection owner
        // ever appears, so tray_ready_ stays false.
        tray_pid_ = fork();
        if (tray_pid_ == 0) {
            execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype",
                   "request", "--height", "32", "--expand", "false", nullptr);
            _exit(127);
        }
        // A tray for screen 0 owns the _NET_SYSTEM_TRAY_S0 selection, so the loop is pumped until
        // that selection has an owner or pump_until gives up.
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
        tray_ready_ = pump_until([&] { return XGetSelectionOwner(x, selection) != 0; });
    }
    void SetUp() override {
        AppFixture::SetUp();
        // Checked in each test rather than in SetUpTestSuite, so every test fails with this
        // message instead of running without a tray.
        ASSERT_TRUE(tray_ready_) << "no system tray came up";
    }
    static void TearDownTestSuite() {
        // Stops the tray and reaps it so it does not linger after the suite.
        kill(tray_pid_, SIGTERM);
        waitpid(tray_pid_, nullptr, 0);
    }

    // A real pointer click at the tray icon's place on the screen.
    void click_tray_icon(int button) {
        GdkRectangle area;
        // The geometry is only known once the icon is embedded; before that the assertion fails.
        ASSERT_TRUE(gtk_status_icon_get_geometry(GTK_STATUS_ICON(form->TrayIcon.status_icon()),
                                                 nullptr, &area, nullptr));
        // Moves the real pointer to the icon's centre and clicks there, e.g. an area at x 100 with
        // width 24 gives x 112.
        std::string cmd = "xdotool mousemove " + std::to_string(area.x + area.width / 2) + " " +
                          std::to_string(area.y + area.height / 2) + " click " +
                          std::to_string(button);
        // Runs synchronously, so the click has been sent before the test pumps events.
        ASSERT_TRUE(g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, nullptr, nullptr));
    }

    // Shared by all tests of the suite: the tray's pid for TearDownTestSuite and whether the tray
    // came up.
    static pid_t tray_pid_;
    static bool tray_ready_;
};
pid_t Tray::tray_pid_ = 0;
bool Tray::tray_ready_ = false;

TEST_F(Tray, HideToTrayAndBackWithALeftClickOnly) {
    create();
    form->Show();
    pump();
    EXPECT_EQ(form->TrayIcon.Hint(), "Quorvel");
    EXPECT_FALSE(form->TrayIcon.Visible()) << "no tray icon at start";
    EXPECT_FALSE(form->TrayIcon.Embedded());

    form->ButtonHideToTray->Click();
    EXPECT_FALSE(form->Visible());
    // Embedding needs the tray's answer, which only arrives while events are pumped.
    ASSERT_TRUE(pump_until([&] { return form->TrayIcon.Embedded(); })) << "icon not embedded";
    // Let the tray lay the icon out before the pointer goes there.
    pump_until([] { return false; }, std::chrono::milliseconds(300));

    // Right and middle clicks each get half a second of pumping and must leave the window hidden
    // and the icon up.
    for (int button : {3, 2}) {
        click_tray_icon(button);
        pump_until([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_FALSE(form->Visible()) << "button " << button << " must do nothing";
        EXPECT_TRUE(form->TrayIcon.Visible());
    }
    // Only the left click brings the window back, and the icon goes away with it.
    click_tray_icon(1);
    ASSERT_TRUE(pump_until([&] { return form->Visible(); }));
    EXPECT_FALSE(form->TrayIcon.Visible());
}

TEST_F(Tray, IconImageComesFromBesideTheExecutableNotTheWorkingDirectory) {
    // The red icon sits in the sandbox and a blue one in a second directory that is the working
    // directory while the form is created; the old working directory comes back at once.
    sandbox.write("icon.ico", solid_icon(0xff, 0, 0));
    quorvel::test::Sandbox cwd;
    cwd.write("icon.ico", solid_icon(0, 0, 0xff));
    std::string old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd.dir());
    create(/*with_icon=*/false);
    std::filesystem::current_path(old_cwd);

    const tk::Image& image = form->TrayIcon.image();
    ASSERT_EQ(image.width(), 16);
    const guchar* px = gdk_pixbuf_get_pixels(tk::pixbuf_of(image));
    // Pixbuf bytes run red, green, blue, so 0xff first and 0 third show the red file was loaded,
    // not the blue one.
    EXPECT_EQ(px[0], 0xff);
    EXPECT_EQ(px[2], 0x00);
    // The status icon shows the very pixbuf the tray icon's image holds.
    EXPECT_EQ(gtk_status_icon_get_pixbuf(GTK_STATUS_ICON(form->TrayIcon.status_icon())),
              tk::pixbuf_of(image));
    // The window's own icon is the designed 16 x 16 one, untouched.
    GdkPixbuf* window_icon = gtk_window_get_icon(GTK_WINDOW(form->window()));
    ASSERT_NE(window_icon, nullptr);
    EXPECT_NE(window_icon, tk::pixbuf_of(image));
}

TEST_F(Tray, TheWatchGoesOnWhileInTheTray) {
    // Every connection gets the same page; Content-Length 17 matches the body "addr=...;" exactly.
    quorvel::test::RecordingServer server([](const std::string&) {
        return quorvel::test::Scripted{
            "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\naddr=203.0.113.9;"};
    });
    create();
    form->Show();
    form->EditWWW1->SetText(server.site());
    form->EditStartParse1->SetText("#addr=#");
    form->EditEndParse1->SetText("#;#");
    form->EditLogName->SetText("MyIPsLog.txt");
    form->SpinEditRefresh->SetValue(1);
    // Logging starts before hiding, so the ticks that lead to the lookup all come while the window
    // is in the tray.
    form->ButtonStartLogging->Click();
    form->ButtonHideToTray->Click();
    // Real one-second ticks: the first lookup comes on the third.
    ASSERT_TRUE(pump_until([&] { return form->EditWANIP->Text() == "203.0.113.9"; },
                           std::chrono::seconds(15)));
    EXPECT_FALSE(form->Visible());
    // rfind at position 0 tests that the last log line starts with the connection text.
    auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Connection Started with WAN IP : 203.0.113.9 Date: ", 0), 0u);
}

class About : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        create();
        form->Show();
        pump();
    }

    // Runs `inside` from within the About window's modal loop, then closes it with `close`.
    void while_shown(const std::function<void()>& inside, const std::function<void()>& close) {
        // Ctx lives in this frame while the C callback holds a pointer to it; that holds because
        // Click returns only after the modal loop ends, and the timeout fires inside that loop.
        struct Ctx {
            std::function<void()> inside, close;
        } ctx{inside, close};
        g_timeout_add(
            50,
            +[](gpointer p) -> gboolean {
                auto* c = static_cast<Ctx*>(p);
                c->inside();
                c->close();
                return FALSE;
            },
            &ctx);
        form->ButtonAbout->Click();  // returns when the modal showing ends
    }
};

TEST_F(About, MemoHoldsTheUsageNotesLineByLine) {
    const std::string primary = quorvel::kDefaultPrimaryHost;
    const std::string secondary = quorvel::kDefaultSecondaryHost;
    // Empty entries stand for lines whose text is checked separately below, except indexes 5, 8
    // and 12, which are truly blank.
    const std::vector<std::string> expected = {
        "Quorvel is a free utility that checks and stores in a file your ",
        "wan ip. ",
        "You need a server that gives to you your wan ip.",
        "",  // names both built-in hosts (checked below)
        "used.",
        "",
        "Usage : Just run Quorvel.",
        "Your information will be saved at the MyIPsLog.txt file.",
        "",
        "",  // begins "If for any reason"
        "with another web service that gives to you your wan ip. ",
        "Just change the \"website\", \"start parse at\" and \"stop parse at\".",
        "",
        "Example :",
        "",  // the example site after "WEBSITE:"
        "",  // open it in the browser of the next line
        "firefox.",
        "Press view - page source at firefox or any other borwser. ",
        "Now locate the ip.",
        "For example : mpla mpla : 11.11.11.11 <br><br> ...",
        "The Start parse value should be : #mpla mpla : #",
        "Stop parse at value should be : # <br><br>#",
        "Please pay attention at the spaces !",
        "",  // the built-in sites have worked well for the last 5
        "years.",
        "Enjoy!",
    };
    std::vector<std::string> lines = FormAbout->MemoInfo->Lines();
    ASSERT_EQ(lines.size(), 26u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Exact text is compared for non-empty expected lines and for the three blank ones; the
        // other empty entries are skipped here.
        if (!expected[i].empty() || i == 5 || i == 8 || i == 12) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
        }
    }
    EXPECT_NE(lines[3].find(primary), std::string::npos);
    EXPECT_NE(lines[3].find(secondary), std::string::npos);
    EXPECT_EQ(lines[9].rfind("If for any reason", 0), 0u);
    EXPECT_EQ(lines[14].rfind("WEBSITE:", 0), 0u);
    EXPECT_NE(lines[15].find(lines[14].substr(9, lines[14].find(' ', 9) - 9)), std::string::npos)
        << "line 16 opens the example site of line 15";
    EXPECT_NE(lines[23].find("5"), std::string::npos);

    EXPECT_EQ(FormAbout->Caption(), "About");
    EXPECT_EQ(FormAbout->LabelQuorvelTitle->Caption(), "Quorvel version 1.1");
    EXPECT_NE(FormAbout->LabelMadeBy->Caption().find(".example"), std::string::npos);
}

TEST_F(About, IsModalReadOnlyAndComesBackTheSameBothWays) {
    // The timer runs with a very long interval, so ticks raise ElapsedMs during the check without
    // reaching a lookup.
    form->Timer.SetEnabled(true);
    form->SpinEditRefresh->SetValue(99999);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int32_t count_before = ElapsedMs;
        // Proves the inside callback really ran within the modal loop.
        bool checked = false;
        while_shown(
            [&] {
                checked = true;
                EXPECT_TRUE(FormAbout->Visible());
                EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(FormAbout->window())));
                EXPECT_EQ(gtk_grab_get_current(), FormAbout->window())
                    << "the main window takes no input";
                // Focus may be reported by the memo itself or as the window's focus widget.
                EXPECT_TRUE(FormAbout->MemoInfo->Focused() ||
                            gtk_window_get_focus(GTK_WINDOW(FormAbout->window())) ==
                                FormAbout->MemoInfo->text_view());
                std::string text = FormAbout->MemoInfo->Text();
                // An x key press goes to the text view; unchanged text shows the memo is
                // read-only.
                gtk_test_widget_send_key(FormAbout->MemoInfo->text_view(), GDK_x,
                                         GdkModifierType(0));
                EXPECT_EQ(FormAbout->MemoInfo->Text(), text) << "the memo cannot be changed";
                // The main window's timer ticks on behind the modal window.
                pump_until([&] { return ElapsedMs > count_before; }, std::chrono::seconds(5));
                EXPECT_GT(ElapsedMs, count_before);
            },
            [&] {
                // Round 0 closes with the Close button, round 1 with a delete event, so both ways
                // are checked to leave the same state.
                if (round == 0) {
                    FormAbout->ButtonClose->Click();
                } else {
                    // The title-bar close button: a delete request from the window manager.
                    GdkEvent* e = gdk_event_new(GDK_DELETE);
                    // The event takes its own reference to the window, which gdk_event_free
                    // releases.
                    e->any.window =
                        GDK_WINDOW(g_object_ref(gtk_widget_get_window(FormAbout->window())));
                    gtk_main_do_event(e);
                    gdk_event_free(e);
                }
            });
        EXPECT_TRUE(checked);
        EXPECT_FALSE(FormAbout->Visible());
        EXPECT_TRUE(form->Visible()) << "closing About never ends the program";
    }
}

}  // namespace
