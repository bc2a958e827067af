/*
 * Finds the WAN address by fetching a page and cutting out the text between two markers.
 * lookup_wan_ip runs ParseSite on the primary site, and ParseSite fetches through FetchPage and
 * cuts with extract_between. The secondary settings are read and tried only when that result is
 * empty or kDisconnected. The returned event depends on the final result alone.
 */
#include "watch/lookup.hpp"

#include "watch/events.hpp"

namespace quorvel {

namespace {

bool gave_nothing(const std::string& result) {
    // A failed fetch comes back as the kDisconnected text, so it counts the same as an empty
    // result.
    return result.empty() || result == kDisconnected;
}

}  // namespace

std::string StripDelimiters(const std::string& marker) {
    // Example: "[ip]" gives "ip". A marker of two characters or fewer gives an empty string, which
    // extract_between treats as not found.
    if (marker.size() <= 2) return "";
    return marker.substr(1, marker.size() - 2);
}

std::string extract_between(const std::string& page, const std::string& start_marker,
                            const std::string& stop_marker) {
    if (gave_nothing(page)) return "";
    const std::string start = StripDelimiters(start_marker);
    const std::string stop = StripDelimiters(stop_marker);
    if (start.empty() || stop.empty()) return "";
    std::size_t at = page.find(start);
    if (at == std::string::npos) return "";
    // substr stops at the end of the page, so a start marker near the end leaves a window shorter
    // than kSearchWindow.
    const std::string window = page.substr(at + start.size(), kSearchWindow);
    // A stop marker that runs past the window's end is not found.
    std::size_t end = window.find(stop);
    if (end == std::string::npos) return "";
    return window.substr(0, end);
}

std::string FetchPage(HttpClient& http, const std::string& site) {
    // The closes stay outside the catch: an error there is not a failed fetch.
    http.close();
    std::string page;
    try {
        page = http.get(site);
    } catch (const std::exception&) {
        page = kDisconnected;
    }
    http.close();
    return page;
}

std::string ParseSite(HttpClient& http, const std::string& site, const std::string& start_marker,
                      const std::string& stop_marker) {
    return extract_between(FetchPage(http, site), start_marker, stop_marker);
}

LookupResult lookup_wan_ip(HttpClient& http, const SiteSettings& primary,
                           const std::function<SiteSettings()>& secondary) {
    std::string result = ParseSite(http, primary.site, primary.start_marker, primary.stop_marker);
    if (gave_nothing(result)) {
        const SiteSettings other = secondary();
        result = ParseSite(http, other.site, other.start_marker, other.stop_marker);
    }
    // When both sites give nothing, the returned ip is whatever the secondary gave, either empty
    // or kDisconnected.
    return {result, gave_nothing(result) ? kEventDisconnected : kEventConnected};
}

}  // namespace quorvel
