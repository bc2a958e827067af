#include "toolkit/timer.hpp"

#include <glib.h>

#include "toolkit/application.hpp"

namespace tk {

namespace {
bool g_manual_ticks = false;
}

void Timer::SetManualTicksForTesting(bool manual) {
    g_manual_ticks = manual;
}

Timer::~Timer() {
    if (source_) g_source_remove(source_);
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (source_) {
        g_source_remove(source_);
        source_ = 0;
    }
    if (enabled) source_ = g_timeout_add(interval_, &Timer::on_tick, this);
}

int Timer::on_tick(void* self) {
    auto* timer = static_cast<Timer*>(self);
    unsigned source = timer->source_;
    // The report waits until this callback has returned, so ticks go on while it is showing.
    if (timer->OnTimer && !g_manual_ticks)
        guarded([&] { timer->OnTimer(); }, &Application::PostException);
    // The handler may have disabled or restarted the timer; only a live source continues.
    return timer->source_ == source && source != 0;
}

}  // namespace tk
