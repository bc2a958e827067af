// The request side of the HTTP client: how a site text becomes a host, a port and the bytes sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// A site text as typed ("host", "host:port", "host:port/path?query") split into its parts.
struct SiteAddress {
    std::string host;  // as written
    std::uint16_t port = 80;
    std::string host_header;  // the host, plus ":" and the port as written when it is not 80
    std::string target;       // from the first "/" on, exactly as typed; "/" when there is none
    std::string path;         // the target without its query, for cookie matching
};

// Empty when the text cannot make a request line: an empty host, a port that is not a number
// from 1 to 65535, or any byte below 0x21 or 0x7F (which would break the request line).
std::optional<SiteAddress> split_site(const std::string& site);

// The request bytes. `cookies` is the Cookie header's value; no Cookie line when it is empty.
std::string build_request(const SiteAddress& address, const std::string& cookies);

}  // namespace quorvel
