/*
 * Implements the tick arithmetic: the threshold is computed in 64 bits, and the count wraps
 * through unsigned addition.
 */
#include "watch/watch_cycle.hpp"

namespace quorvel {

int64_t threshold_ms(int refresh_seconds) {
    return static_cast<int64_t>(refresh_seconds) * 1000;
}

bool lookup_due(int32_t elapsed_ms, int refresh_seconds) {
    return static_cast<int64_t>(elapsed_ms) > threshold_ms(refresh_seconds);
}

int32_t add_interval(int32_t elapsed_ms, uint32_t interval_ms) {
    // The unsigned sum wraps modulo 2^32, so 2147483647 plus 1 comes back as a negative count.
    return static_cast<int32_t>(static_cast<uint32_t>(elapsed_ms) + interval_ms);
}

}  // namespace quorvel
