// The HTTP client's cookie jar: a small subset of RFC 6265 (host-only and domain cookies, path
// match, Expires and Max-Age, replacement by name, domain and path), kept in memory for the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Set-Cookie lines come from untrusted servers; these keep the jar small.
inline constexpr std::size_t kMaxCookies = 50;
inline constexpr std::size_t kMaxCookieBytes = 4096;  // name and value together

using CookieClock = std::chrono::system_clock;

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    std::string path;
    bool host_only = true;
    bool secure = false;  // never sent: this client speaks plain HTTP only
    std::optional<CookieClock::time_point> expires;  // none: lives for the run
    std::uint64_t created = 0;                       // order of arrival, for the Cookie header
};

// Parses one Set-Cookie value as sent to `host` for a request to `path`. Empty when the line is
// ignored: no "=", an empty name, too large, or a Domain that does not cover `host`.
std::optional<Cookie> parse_set_cookie(std::string_view line, std::string_view host,
                                       std::string_view path, CookieClock::time_point now);

// Splits a Set-Cookie2 value into its comma-separated cookies (commas inside quotes stay) and
// parses each like a Set-Cookie line; the quotes around attribute values are removed.
std::vector<Cookie> parse_set_cookie2(std::string_view line, std::string_view host,
                                      std::string_view path, CookieClock::time_point now);

// The date forms that Expires accepts (RFC 6265 section 5.1.1). Empty when it is no date.
std::optional<CookieClock::time_point> parse_cookie_date(std::string_view text);

class CookieStore {
  public:
    void set_cookie(std::string_view line, std::string_view host, std::string_view path,
                    CookieClock::time_point now);
    void set_cookie2(std::string_view line, std::string_view host, std::string_view path,
                     CookieClock::time_point now);

    // The Cookie header value for a request, "name=value" pairs joined by "; "; empty when no
    // cookie applies. Longer paths come first, then older cookies.
    std::string header_for(std::string_view host, std::string_view path,
                           CookieClock::time_point now) const;

    std::size_t size() const { return cookies_.size(); }

  private:
    void store(Cookie cookie, CookieClock::time_point now);

    std::vector<Cookie> cookies_;
    std::uint64_t arrivals_ = 0;
};

}  // namespace quorvel
