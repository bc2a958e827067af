/*
 * Parses Set-Cookie and Set-Cookie2 header values into Cookie records and keeps them in an
 * arrival-ordered jar that builds the Cookie request header. Both header forms go through
 * parse_one, which splits name=value from the attributes, turns Expires and Max-Age into one
 * expiry, and scopes the cookie to a domain and path; Set-Cookie2 first splits on unquoted commas
 * and strips quotes from attribute values. store purges expired entries, then either replaces a
 * match on name, domain and path in place or appends a new cookie up to kMaxCookies. header_for
 * filters by host, path and expiry, then orders by path length and arrival.
 */
#include "watch/cookie_store.hpp"

#include <algorithm>
#include <array>

#include "watch/ascii.hpp"

namespace quorvel {

using namespace watch_ascii;

namespace {

std::string_view unquote(std::string_view s) {
    // Strips one surrounding pair only; a value with a quote at just one end stays as it is.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// A dotted-decimal host cannot take cookies for a parent "domain".
bool is_ipv4_literal(std::string_view host) {
    // Any string made only of digits and dots counts, so such a host matches only a domain equal
    // to itself.
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
}

bool domain_match(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (is_ipv4_literal(host) || domain.empty() || host.size() <= domain.size()) return false;
    return host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

bool path_match(std::string_view request_path, std::string_view cookie_path) {
    // Past the prefix test the request path is longer than the cookie path, so the index just
    // after the prefix exists; /a matches /a/b but not /ab, and /a/ matches /a/b.
    if (request_path == cookie_path) return true;
    if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
    return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

// The directory part of the request path: /dir/page gives /dir, while /page, an empty path or one
// not starting with a slash give /.
std::string default_path(std::string_view request_path) {
    if (request_path.empty() || request_path.front() != '/') return "/";
    std::size_t last = request_path.rfind('/');
    if (last == 0) return "/";
    return std::string(request_path.substr(0, last));
}

// Keeps dates inside what the clock's nanosecond count can hold.
CookieClock::time_point clamp_seconds(CookieClock::time_point now, long long seconds) {
    // Roughly a century in seconds either way, which keeps now plus the offset well inside the
    // clock's range.
    constexpr long long limit = 100LL * 366 * 24 * 3600;
    return now + std::chrono::seconds(std::clamp(seconds, -limit, limit));
}

std::optional<Cookie> parse_one(std::string_view line, std::string_view host, std::string_view path,
                                CookieClock::time_point now, bool quoted_attributes) {
    // The first semicolon ends the name=value pair; without one there are no attributes.
    std::size_t semi = line.find(';');
    std::string_view pair = line.substr(0, semi);
    std::string_view attributes = semi == std::string_view::npos ? "" : line.substr(semi + 1);
    std::size_t eq = pair.find('=');
    // A pair without an equals sign drops the whole line.
    if (eq == std::string_view::npos) return std::nullopt;
    Cookie c;
    c.name = std::string(trim_blanks(pair.substr(0, eq)));
    c.value = std::string(trim_blanks(pair.substr(eq + 1)));
    if (c.name.empty() || c.name.size() + c.value.size() > kMaxCookieBytes) return std::nullopt;

    // Kept apart until the end because Max-Age wins over Expires whatever their order in the line.
    std::optional<CookieClock::time_point> expires, max_age;
    std::string domain;
    std::string cookie_path;
    while (!attributes.empty()) {
        semi = attributes.find(';');
        std::string_view av = attributes.substr(0, semi);
        attributes = semi == std::string_view::npos ? "" : attributes.substr(semi + 1);
        eq = av.find('=');
        std::string_view name = trim_blanks(av.substr(0, eq));
        // An attribute without an equals sign gets an empty value, which is all Secure needs.
        std::string_view value = eq == std::string_view::npos ? "" : trim_blanks(av.substr(eq + 1));
        if (quoted_attributes) value = unquote(value);
        if (iequals(name, "Expires")) {
            // An Expires that is no date is ignored, leaving any earlier valid one in place.
            if (auto d = parse_cookie_date(value)) expires = d;
        } else if (iequals(name, "Max-Age")) {
            // Only an optional minus followed by digits counts: 3600 and -1 are read, while +5 or
            // 12s skip the attribute.
            if (value.empty() || !(is_digit(value[0]) || value[0] == '-')) continue;
            std::string_view digits = value[0] == '-' ? value.substr(1) : value;
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) continue;
            long long seconds = 0;
            for (char d : digits) {
                seconds = seconds * 10 + (d - '0');
                // Stops once past ten to the twelfth, far above the clamp limit and far below
                // where long long overflows.
                if (seconds > 1'000'000'000'000LL) break;
            }
            // Zero or negative means already expired: min() lies before any now, so store deletes
            // a matching cookie and keeps no new one, as with Max-Age=0.
            if (value[0] == '-' || seconds == 0)
                max_age = CookieClock::time_point::min();
            else
                max_age = clamp_seconds(now, seconds);
        } else if (iequals(name, "Domain")) {
            if (value.empty()) continue;
            // A leading dot is dropped, so .example.org and example.org name the same domain.
            if (value.front() == '.') value.remove_prefix(1);
            domain = to_lower(value);
        } else if (iequals(name, "Path")) {
            // A Path that does not start with a slash counts as absent, so the default path
            // applies.
            cookie_path = (!value.empty() && value.front() == '/') ? std::string(value) : "";
        } else if (iequals(name, "Secure")) {
            c.secure = true;
        }
    }

    std::string canonical_host = to_lower(host);
    if (!domain.empty()) {
        if (!domain_match(canonical_host, domain)) return std::nullopt;
        c.host_only = false;
        c.domain = domain;
    } else {
        // Without Domain the cookie stays host-only and is sent back only to this exact host.
        c.domain = canonical_host;
    }
    c.path = cookie_path.empty() ? default_path(path) : cookie_path;
    // Max-Age takes precedence; otherwise Expires applies, or nothing, for a cookie that lives for
    // the run.
    c.expires = max_age ? max_age : expires;
    return c;
}

}  // namespace

// Walks the delimiter-separated tokens and gives each to the first still-missing field it fits,
// tried in the order time, day, month, year; a weekday name fits none and is skipped, and a
// two-digit token takes the day before a later four-digit one takes the year.
std::optional<CookieClock::time_point> parse_cookie_date(std::string_view text) {
    // Delimiters are tab and the printable ASCII characters other than letters, digits and colon,
    // so a colon stays inside the time token and control bytes or bytes above 0x7E belong to
    // tokens.
    const auto delimiter = [](unsigned char b) {
        return b == 0x09 || (b >= 0x20 && b <= 0x2F) || (b >= 0x3B && b <= 0x40) ||
               (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E);
    };
    // Reads 1..max digits at the token's start; what follows must not be a digit.
    const auto leading_number = [](std::string_view t, std::size_t min, std::size_t max, int& out) {
        // With min 1 and max 2, 9 and 31 pass, 123 fails, and 12th reads as 12 since only the
        // leading run of digits counts.
        std::size_t n = 0;
        while (n < t.size() && is_digit(t[n])) ++n;
        if (n < min || n > max) return false;
        out = 0;
        for (std::size_t i = 0; i < n; ++i) out = out * 10 + (t[i] - '0');
        return true;
    };
    static constexpr std::array<std::string_view, 12> months = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

    bool have_time = false, have_day = false, have_month = false, have_year = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !delimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;

        if (!have_time) {
            // hh:mm:ss, one or two digits each, then anything but a digit.
            int parts[3];
            std::size_t at = 0;
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                std::size_t n = 0;
                while (at + n < token.size() && n < 3 && is_digit(token[at + n])) ++n;
                ok = n >= 1 && n <= 2;
                if (!ok) break;
                parts[k] = n == 1 ? token[at] - '0' : (token[at] - '0') * 10 + token[at + 1] - '0';
                at += n;
                // The first two parts must each be followed by a colon.
                if (k < 2) ok = at < token.size() && token[at++] == ':';
            }
            // Trailing letters are allowed, so 10:18:14GMT passes and 1:2:3 reads as 01:02:03.
            if (ok && (at == token.size() || !is_digit(token[at]))) {
                hour = parts[0], minute = parts[1], second = parts[2];
                have_time = true;
                continue;
            }
        }
        int n;
        if (!have_day && leading_number(token, 1, 2, n)) {
            day = n;
            have_day = true;
            continue;
        }
        if (!have_month && token.size() >= 3) {
            // Only the first three letters count, in any case: June, JUN and Junk all give month
            // 6.
            std::string prefix = to_lower(token.substr(0, 3));
            auto it = std::find(months.begin(), months.end(), prefix);
            if (it != months.end()) {
                month = static_cast<int>(it - months.begin()) + 1;
                have_month = true;
                continue;
            }
        }
        if (!have_year && leading_number(token, 2, 4, n)) {
            year = n;
            have_year = true;
            continue;
        }
    }
    if (!have_time || !have_day || !have_month || !have_year) return std::nullopt;
    // Two-digit years 70 to 99 become 1970 to 1999 and 0 to 69 become 2000 to 2069, so 94 gives
    // 1994.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    // Years before 1601 and out-of-range times reject the whole date; impossible days are left to
    // ymd.ok().
    if (year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    using namespace std::chrono;
    // Later years are cut to 2200, so a year of 9999 reads as 2200.
    year_month_day ymd{std::chrono::year(std::min(year, 2200)),
                       std::chrono::month(static_cast<unsigned>(month)),
                       std::chrono::day(static_cast<unsigned>(day))};
    // Rejects days that the month lacks, such as day 31 in month 4 or day 29 in month 2 of a
    // non-leap year.
    if (!ymd.ok()) return std::nullopt;
    // Dates the clock cannot count lie long past; any of them means "expired".
    if (year < 1700) return CookieClock::time_point::min();
    auto when = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
    return time_point_cast<CookieClock::duration>(when);
}

std::optional<Cookie> parse_set_cookie(std::string_view line, std::string_view host,
                                       std::string_view path, CookieClock::time_point now) {
    return parse_one(line, host, path, now, false);
}

std::vector<Cookie> parse_set_cookie2(std::string_view line, std::string_view host,
                                      std::string_view path, CookieClock::time_point now) {
    std::vector<Cookie> out;
    bool quoted = false;
    std::size_t start = 0;
    // Runs one past the end so that the last segment is parsed like the others; a comma between
    // quotes does not split, and a segment that parses to nothing just adds no cookie.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') quoted = !quoted;
        if (i == line.size() || (line[i] == ',' && !quoted)) {
            if (auto c = parse_one(line.substr(start, i - start), host, path, now, true))
                out.push_back(std::move(*c));
            start = i + 1;
        }
    }
    return out;
}

void CookieStore::set_cookie(std::string_view line, std::string_view host, std::string_view path,
                             CookieClock::time_point now) {
    if (auto c = parse_set_cookie(line, host, path, now)) store(std::move(*c), now);
}

void CookieStore::set_cookie2(std::string_view line, std::string_view host, std::string_view path,
                              CookieClock::time_point now) {
    for (auto& c : parse_set_cookie2(line, host, path, now)) store(std::move(c), now);
}

void CookieStore::store(Cookie cookie, CookieClock::time_point now) {
    // Expired cookies are purged on every store, which frees room under kMaxCookies before the cap
    // is checked.
    std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
    // Identity is name, domain and path together: the same name under another path is a separate
    // cookie.
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    bool expired = cookie.expires && *cookie.expires <= now;
    if (same != cookies_.end()) {
        // A replacement keeps its place in the order of arrival; an expired one deletes.
        if (expired) {
            cookies_.erase(same);
        } else {
            cookie.created = same->created;
            *same = std::move(cookie);
        }
        return;
    }
    // A new cookie past kMaxCookies is dropped, while replacements still go through when the jar
    // is full.
    if (expired || cookies_.size() >= kMaxCookies) return;
    // arrivals_ only grows, so every new cookie gets a created value above all earlier ones.
    cookie.created = arrivals_++;
    cookies_.push_back(std::move(cookie));
}

std::string CookieStore::header_for(std::string_view host, std::string_view path,
                                    CookieClock::time_point now) const {
    std::string canonical_host = to_lower(host);
    std::vector<const Cookie*> chosen;
    for (const Cookie& c : cookies_) {
        // Expired cookies that no store has purged yet are filtered here.
        if (c.secure || (c.expires && *c.expires <= now)) continue;
        bool host_ok =
            c.host_only ? canonical_host == c.domain : domain_match(canonical_host, c.domain);
        if (host_ok && path_match(path, c.path)) chosen.push_back(&c);
    }
    // Paths /a/b and / come out /a/b first; equal lengths fall back to created, which a
    // replacement keeps, so a cookie set again keeps its slot.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string header;
    for (const Cookie* c : chosen) {
        if (!header.empty()) header += "; ";
        // Names and values go out exactly as stored, without quoting.
        header += c->name + "=" + c->value;
    }
    return header;
}

}  // namespace quorvel
