/*
 * Turns a typed site text into the parts of a GET request, then into the request bytes. split_site
 * rejects any blank or control byte and cuts the authority off at the first "/" or "?". It then
 * splits the host from the port at the last colon. build_request writes the request line from the
 * target and the Host header from host_header, so it needs a SiteAddress that split_site returned.
 */
#include "watch/http_request.hpp"

#include <algorithm>

#include "watch/ascii.hpp"

namespace quorvel {

std::optional<SiteAddress> split_site(const std::string& site) {
    const auto unsafe = [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x21 || b == 0x7F;
    };
    if (std::any_of(site.begin(), site.end(), unsafe)) return std::nullopt;

    SiteAddress a;
    // A query right after the host still needs a path in front of it on the request line.
    std::size_t slash = site.find_first_of("/?");
    std::string authority = site.substr(0, slash);
    if (slash == std::string::npos) {
        a.target = "/";
    } else {
        a.target = site.substr(slash);
        // Example: "host?q=1" gives the target "/?q=1" and the path "/".
        if (a.target.front() == '?') a.target.insert(0, "/");
    }
    a.path = a.target.substr(0, a.target.find('?'));

    // The last colon is taken. With no colon, colon is npos, and substr then keeps the whole
    // authority as the host.
    std::size_t colon = authority.rfind(':');
    a.host = authority.substr(0, colon);
    if (a.host.empty()) return std::nullopt;
    if (colon != std::string::npos) {
        std::string digits = authority.substr(colon + 1);
        // At most five digits keeps stoi well inside int, so only the range check below can reject
        // a number.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), watch_ascii::is_digit))
            return std::nullopt;
        int port = std::stoi(digits);
        if (port < 1 || port > 65535) return std::nullopt;
        a.port = static_cast<std::uint16_t>(port);
    }
    a.host_header = a.host;
    // The port text is copied as written: "host:08080" sends "host:08080", while "host:080" parses
    // to 80 and sends just "host". With no colon the port stays 80, so the substr here is never
    // reached.
    if (a.port != 80) a.host_header += ":" + authority.substr(colon + 1);
    return a;
}

std::string build_request(const SiteAddress& address, const std::string& cookies) {
    std::string r;
    r.reserve(160 + address.target.size() + address.host_header.size() + cookies.size());
    r += "GET " + address.target + " HTTP/1.1\r\n";
    r += "Host: " + address.host_header + "\r\n";
    r += "Accept: text/html, */*\r\n";
    r += "Accept-Encoding: identity\r\n";
    r += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookies.empty()) r += "Cookie: " + cookies + "\r\n";
    r += "\r\n";
    return r;
}

}  // namespace quorvel
