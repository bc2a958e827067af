// A repeating tick source on the event loop.
#pragma once

#include <functional>

namespace tk {

// A one-second (or other) tick source. Enabling starts a fresh interval; ticks are delivered in
// nested modal loops too.
class Timer {
  public:
    explicit Timer(unsigned interval_ms = 1000) : interval_(interval_ms) {}
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return interval_; }
    std::function<void()> OnTimer;
    // Test seam: while set, clock ticks are swallowed and tests call the handler themselves.
    static void SetManualTicksForTesting(bool manual);

  private:
    static int on_tick(void* self);
    unsigned interval_;
    bool enabled_ = false;
    unsigned source_ = 0;
};

}  // namespace tk
