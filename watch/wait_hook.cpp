#include "watch/wait_hook.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quorvel {

bool wait_ready(int fd, short events, WaitClock::time_point until, const WaitHook& hook) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - WaitClock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, events, 0}, {hook.fd, POLLIN, 0}};
        const nfds_t count = hook.fd >= 0 && hook.service ? 2 : 1;
        const int r = ::poll(p, count, static_cast<int>(std::min<long long>(left, 60000)));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // The caller's descriptor first: its work must not wait for a reply that is already here.
        if (count == 2 && p[1].revents != 0) hook.service();
        if (p[0].revents != 0) return true;
    }
}

}  // namespace quorvel
