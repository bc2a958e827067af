// The arithmetic of the watch cycle's tick.
#pragma once

#include <cstdint>

namespace quorvel {

// The refresh interval in milliseconds, as a 64-bit product.
int64_t threshold_ms(int refresh_seconds);

// A lookup is due when the count has passed the threshold (strictly), the threshold being read
// anew on every tick.
bool lookup_due(int32_t elapsed_ms, int refresh_seconds);

// Adds one timer interval to the count as a 32-bit signed addition (wrapping, never undefined).
int32_t add_interval(int32_t elapsed_ms, uint32_t interval_ms);

}  // namespace quorvel
