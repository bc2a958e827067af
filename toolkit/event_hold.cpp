#include "toolkit/event_hold.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>

namespace tk {

namespace {

// One queue for the process: holds can only nest through a handler, and none runs while one is
// active, so a nested hold simply shares and releases the queue of the outer one.
std::deque<GdkEvent*> g_held;
int g_depth = 0;

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// What the toolkit must do at once for the display's sake; nothing here reaches the program.
bool serve_now(const GdkEvent* event) {
    switch (event->type) {
        case GDK_EXPOSE:
        case GDK_SELECTION_REQUEST:  // another program waits for our selection's content
        case GDK_PROPERTY_NOTIFY:    // which includes the steps of a long selection transfer
            return true;
        default:
            return false;
    }
}

constexpr long kBusyAfterNs = 500'000'000;

void watch_readable(int epoll_fd, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
}

void set_toplevel_cursors(GdkCursor* cursor) {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w->data));
        if (window && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            gdk_window_set_cursor(window, cursor);
    }
    g_list_free(toplevels);
}

}  // namespace

EventHold::EventHold() {
    Display* x = x_display();
    if (g_depth++ > 0 || !x) {
        // Holds nest only if a handler makes one during a hold, which cannot happen; an inner
        // hold would only service the display for the outer one.
        if (x) fd_ = ConnectionNumber(x);
        return;
    }
    // One descriptor for the caller to watch: the display's and the busy timer's.
    fd_ = epoll_create1(EPOLL_CLOEXEC);
    busy_timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0 || busy_timer_ < 0) {
        if (fd_ >= 0) close(fd_);
        if (busy_timer_ >= 0) close(busy_timer_);
        fd_ = ConnectionNumber(x);  // no busy pointer then; the display still lives
        busy_timer_ = -1;
    } else {
        const itimerspec once{{0, 0}, {0, kBusyAfterNs}};
        timerfd_settime(busy_timer_, 0, &once, nullptr);
        watch_readable(fd_, ConnectionNumber(x));
        watch_readable(fd_, busy_timer_);
    }
    // Events the toolkit has already read give no sign on the descriptor, and they come before
    // anything that arrives during the hold: take them first.
    Service();
}

EventHold::~EventHold() {
    if (--g_depth > 0) return;
    if (busy_shown_) set_toplevel_cursors(nullptr);
    if (busy_timer_ >= 0) {
        close(busy_timer_);
        close(fd_);
        busy_timer_ = -1;
    }
    // Whatever came since the last service belongs behind what is already held.
    Service();
    while (!g_held.empty()) {
        GdkEvent* event = g_held.front();
        g_held.pop_front();
        gdk_event_put(event);  // appends a copy to the toolkit's own queue
        gdk_event_free(event);
    }
}

void EventHold::ShowBusyPointer() {
    GdkCursor* watch = gdk_cursor_new(GDK_WATCH);
    set_toplevel_cursors(watch);
    gdk_cursor_unref(watch);
    busy_shown_ = true;
}

void EventHold::Service() {
    Display* x = x_display();
    if (!x) return;
    std::uint64_t expired = 0;
    if (busy_timer_ >= 0 && read(busy_timer_, &expired, sizeof expired) == sizeof expired)
        ShowBusyPointer();
    // Reading the display can queue more events (replies read while repainting carry events
    // with them), so go round until nothing is left; a few rounds at most in practice.
    for (int round = 0; round < 8; ++round) {
        // Translating an event answers the window manager's ping and the embedding protocol on
        // the way; only what comes out is left to decide.
        while (GdkEvent* event = gdk_event_get()) {
            if (serve_now(event)) {
                gtk_main_do_event(event);
                gdk_event_free(event);
            } else {
                g_held.push_back(event);
            }
        }
        // Uncovered areas were only marked for repainting; repaint them now.
        gdk_window_process_all_updates();
        gdk_display_flush(gdk_display_get_default());
        if (XQLength(x) == 0 && !gdk_events_pending()) break;
    }
}

}  // namespace tk
