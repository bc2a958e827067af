// Keeps the windows alive while the program waits outside the event loop (a network exchange
// inside a handler): the display is repainted and the window manager and other programs get
// their answers, while every other event is held and handed back to the event loop, in the order
// it arrived, when the hold ends. No handler of the program runs during a hold, and no tick.
// A hold that lasts longer than half a second shows the busy pointer over the program's windows.
#pragma once

namespace tk {

class EventHold {
  public:
    EventHold();
    // Hands the held events back to the event loop, behind nothing that arrived later.
    ~EventHold();
    EventHold(const EventHold&) = delete;
    EventHold& operator=(const EventHold&) = delete;

    // Readable when the display has something to say or the busy pointer is due; -1 without a
    // display.
    int fd() const { return fd_; }
    // Takes in whatever the display has sent: repaints, answers pings and selection requests,
    // holds the rest; shows the busy pointer when due. Never blocks and never runs a handler of
    // the program.
    void Service();

  private:
    void ShowBusyPointer();

    int fd_ = -1;  // watches the display and the busy timer together
    int busy_timer_ = -1;
    bool busy_shown_ = false;
};

}  // namespace tk
