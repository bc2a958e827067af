// Waiting on a descriptor with a bound, while the caller's own work (a display, say) goes on.
#pragma once

#include <chrono>
#include <functional>

namespace quorvel {

using WaitClock = std::chrono::steady_clock;

// While a wait lasts, `service` runs whenever `fd` is readable; it must not block. With fd < 0
// nothing but the awaited descriptor is watched.
struct WaitHook {
    int fd = -1;
    std::function<void()> service;
};

// Waits until `fd` has one of `events` (or an error or hang-up), or `until` passes. Returns false
// when the time ran out. EINTR is retried; other poll failures throw std::system_error.
bool wait_ready(int fd, short events, WaitClock::time_point until, const WaitHook& hook);

}  // namespace quorvel
