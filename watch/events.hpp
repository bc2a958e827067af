// The event texts that open every log line.
#pragma once

namespace quorvel {

inline constexpr const char* kEventStarted = "Quorvel Started";
inline constexpr const char* kEventStopped = "Quorvel Stopped";
inline constexpr const char* kEventConnected = "Connection Started with WAN IP :";
inline constexpr const char* kEventDisconnected = "Disconnection Started";
// The page text that stands for a failed fetch inside the lookup.
inline constexpr const char* kDisconnected = "Disconnected";

}  // namespace quorvel
