// Fuzzes the Set-Cookie, Set-Cookie2 and cookie-date parsers through a cookie store: each input
// line is a header value, set for a request host and path taken from the first line.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "watch/cookie_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view host = text.substr(0, text.find('\n'));
    const auto now = CookieClock::time_point(std::chrono::seconds(1623233894));
    CookieStore jar;
    for (size_t start = 0; start < size;) {
        size_t end = std::min(text.find('\n', start), size);
        std::string_view line = text.substr(start, end - start);
        parse_cookie_date(line);
        jar.set_cookie(line, host, "/a/b", now);
        jar.set_cookie2(line, host, line, now);
        start = end + 1;
    }
    if (jar.size() > kMaxCookies) std::abort();
    jar.header_for(host, "/a/b", now + std::chrono::hours(1));
    return 0;
}
