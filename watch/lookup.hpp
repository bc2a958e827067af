// The WAN address lookup: fetch a what-is-my-IP page and cut the address out between two markers,
// trying the secondary site when the primary one gives nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "watch/http_client.hpp"

namespace quorvel {

// Only this many bytes after the start marker are searched for the stop marker.
inline constexpr std::size_t kSearchWindow = 50;

// The marker as typed without its first and last character, whatever they are.
std::string StripDelimiters(const std::string& marker);

// The text between the markers (as typed, with delimiters) within the search window; empty when
// the page is empty or "Disconnected", or a marker is empty or not found.
std::string extract_between(const std::string& page, const std::string& start_marker,
                            const std::string& stop_marker);

// The page of "http://" + site, or "Disconnected" when the exchange failed in any way.
std::string FetchPage(HttpClient& http, const std::string& site);

std::string ParseSite(HttpClient& http, const std::string& site, const std::string& start_marker,
                      const std::string& stop_marker);

struct SiteSettings {
    std::string site, start_marker, stop_marker;
};

struct LookupResult {
    std::string ip;
    std::string event;  // kEventConnected or kEventDisconnected
};

// Tries the primary; reads the secondary (through the callback) and tries it only when needed.
LookupResult lookup_wan_ip(HttpClient& http, const SiteSettings& primary,
                           const std::function<SiteSettings()>& secondary);

}  // namespace quorvel
