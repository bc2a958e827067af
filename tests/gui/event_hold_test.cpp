// The hold that keeps a window alive during a lookup: the window manager's ping is answered at
// once, while a close request, other messages and timer ticks wait for the hold's end and then
// arrive in their order; a long wait shows the busy pointer.
#include "toolkit/event_hold.hpp"
#include "gui/gui_support.hpp"

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "toolkit/form.hpp"
#include "toolkit/timer.hpp"
#include "watch/wait_hook.hpp"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A second client on the display, as the window manager or another program would be.
class OtherClient {
  public:
    OtherClient() : x_(XOpenDisplay(nullptr)) {
        root_ = DefaultRootWindow(x_);
        // Pings are answered to the root window, where anyone may listen.
        XSelectInput(x_, root_, SubstructureNotifyMask);
    }
    ~OtherClient() { XCloseDisplay(x_); }

    void send(Window to, const char* type, long l0, long l1 = 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = XInternAtom(x_, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = static_cast<long>(to);
        XSendEvent(x_, to, False, NoEventMask, &e);
        XFlush(x_);
    }
    void close_request(Window to) {
        send(to, "WM_PROTOCOLS", XInternAtom(x_, "WM_DELETE_WINDOW", False));
    }
    void ping(Window to, long stamp) {
        send(to, "WM_PROTOCOLS", XInternAtom(x_, "_NET_WM_PING", False), stamp);
    }
    // Whether the answer to ping `stamp` has come back by now.
    bool ping_answered(long stamp) {
        const Atom ping = XInternAtom(x_, "_NET_WM_PING", False);
        while (XPending(x_)) {
            XEvent e;
            XNextEvent(x_, &e);
            if (e.type == ClientMessage && e.xclient.data.l[0] == static_cast<long>(ping) &&
                e.xclient.data.l[1] == stamp)
                answered_ = true;
        }
        return answered_;
    }

  private:
    Display* x_;
    Window root_;
    bool answered_ = false;
};

TEST(EventHold, AnswersPingsAtOnceAndHandsBackTheRestInOrder) {
    init_gtk();
    tk::Form form("FormHold", "Hold", 200, 100, tk::BorderStyle::Single);
    std::vector<std::string> handled;
    form.OnCloseQuery = [&](bool& can_close) {
        handled.push_back("close");
        can_close = false;
    };
    g_signal_connect(form.window(), "client-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventClient*, gpointer seen) {
                         static_cast<std::vector<std::string>*>(seen)->push_back("message");
                         return TRUE;
                     }),
                     &handled);
    form.Show();
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(form.window()); }));
    pump();
    const Window window = GDK_WINDOW_XID(gtk_widget_get_window(form.window()));

    int ticks = 0;
    tk::Timer timer(10);
    timer.OnTimer = [&] { ++ticks; };
    timer.SetEnabled(true);

    OtherClient other;
    int never[2];
    ASSERT_EQ(pipe(never), 0);
    {
        tk::EventHold hold;
        ASSERT_GE(hold.fd(), 0);
        other.close_request(window);
        other.send(window, "QUORVEL_TEST_MESSAGE", 1);
        other.ping(window, 4242);
        // Twenty timer intervals of waiting, as a lookup waits on its socket.
        EXPECT_FALSE(wait_ready(never[0], POLLIN, WaitClock::now() + 200ms,
                                {hold.fd(), [&] { hold.Service(); }}));
        EXPECT_TRUE(other.ping_answered(4242)) << "the ping waited for the hold";
        EXPECT_EQ(ticks, 0) << "a tick ran during the hold";
        EXPECT_TRUE(handled.empty()) << "a handler ran during the hold";
        EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(form.window())), nullptr)
            << "busy pointer for a short wait";
        // Past half a second the pointer says the program is busy.
        wait_ready(never[0], POLLIN, WaitClock::now() + 500ms,
                   {hold.fd(), [&] { hold.Service(); }});
        GdkCursor* busy = gdk_window_get_cursor(gtk_widget_get_window(form.window()));
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(gdk_cursor_get_cursor_type(busy), GDK_WATCH);
    }
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(form.window())), nullptr);
    ASSERT_TRUE(pump_until([&] { return handled.size() == 2 && ticks > 0; }));
    EXPECT_EQ(handled, (std::vector<std::string>{"close", "message"}));
    close(never[0]);
    close(never[1]);
}

}  // namespace
}  // namespace quorvel::test
