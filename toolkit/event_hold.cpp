#include "toolkit/event_hold.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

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

}  // namespace

EventHold::EventHold() {
    if (Display* x = x_display()) fd_ = ConnectionNumber(x);
    // Events the toolkit has already read give no sign on the descriptor, and they come before
    // anything that arrives during the hold: take them first.
    if (g_depth++ == 0) Service();
}

EventHold::~EventHold() {
    if (--g_depth > 0) return;
    // Whatever came since the last service belongs behind what is already held.
    Service();
    while (!g_held.empty()) {
        GdkEvent* event = g_held.front();
        g_held.pop_front();
        gdk_event_put(event);  // appends a copy to the toolkit's own queue
        gdk_event_free(event);
    }
}

void EventHold::Service() {
    Display* x = x_display();
    if (!x) return;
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
