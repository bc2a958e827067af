/*
 * Tests the cookie jar kept by the HTTP client: storing Set-Cookie and Set-Cookie2 lines received
 * from a host and path, and building the Cookie header for a later request. A table of JarCase
 * rows drives host and domain matching, default and explicit paths, ordering, replacement, expiry
 * and rejected lines, all at the fixed instant kNow. Separate tests cover expiry as time passes,
 * the cap on stored cookies and the cookie-date parser.
 */
#include "watch/cookie_store.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono;

// 2021-06-09 10:18:14 UTC
const CookieClock::time_point kNow =
    sys_days(year(2021) / June / 9) + hours(10) + minutes(18) + seconds(14);

// The host and path are those of the request the line arrived on; the defaults let most rows give
// just the line.
struct Sent {
    std::string line;
    std::string host = "ip.example";
    std::string path = "/";
};

struct JarCase {
    const char* name;
    std::vector<Sent> set;
    std::string host;
    std::string path;
    // The exact header for host and path after all lines are set, or "" when none match.
    std::string expected;
    friend void PrintTo(const JarCase& c, std::ostream* os) { *os << c.name; }
};

class CookieMatching : public ::testing::TestWithParam<JarCase> {};

TEST_P(CookieMatching, HeaderForRequest) {
    const auto& c = GetParam();
    CookieStore jar;
    // Setting and reading both happen at kNow, so expiry in the rows is relative to it: an Expires
    // one second before kNow deletes, one second after keeps.
    for (const auto& s : c.set) jar.set_cookie(s.line, s.host, s.path, kNow);
    EXPECT_EQ(jar.header_for(c.host, c.path, kNow), c.expected);
}

// Hosts compare without regard to letter case. A cookie without Domain reaches only its own host,
// while Domain covers subdomains at a dot boundary (xip.example is not under ip.example), must
// cover the setting host and gives nothing to an IP address. The default path is the request's
// directory (/dir/page gives /dir), and a path prefix must end at a slash. Longer paths come
// first. Max-Age wins over Expires. "a=" plus kMaxCookieBytes bytes is two bytes over the limit,
// so it is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieMatching,
    ::testing::Values(
        JarCase{"SameHost", {{"a=1"}}, "ip.example", "/", "a=1"},
        JarCase{"HostLetterCase", {{"a=1", "IP.example"}}, "ip.EXAMPLE", "/", "a=1"},
        JarCase{"OtherHost", {{"a=1"}}, "other.example", "/", ""},
        JarCase{"HostOnlyNotToSubdomain", {{"a=1"}}, "sub.ip.example", "/", ""},
        JarCase{"DomainToSubdomain", {{"a=1; Domain=.ip.example"}}, "sub.ip.example", "/", "a=1"},
        JarCase{"DomainNotToSuffixLookalike", {{"a=1; Domain=ip.example"}}, "xip.example", "/", ""},
        JarCase{"ForeignDomainIgnored", {{"a=1; Domain=other.example"}}, "other.example", "/", ""},
        JarCase{"IpAddressTakesNoParentDomain",
                {{"a=1; Domain=0.0.1", "127.0.0.1"}},
                "127.0.0.1",
                "/",
                ""},
        JarCase{"DefaultPathIsDirectory",
                {{"a=1", "ip.example", "/dir/page"}},
                "ip.example",
                "/dir/other",
                "a=1"},
        JarCase{"DefaultPathNotAbove", {{"a=1", "ip.example", "/dir/page"}}, "ip.example", "/", ""},
        JarCase{"PathPrefixNeedsSlash", {{"a=1; Path=/app"}}, "ip.example", "/application", ""},
        JarCase{"PathBelow", {{"a=1; Path=/app"}}, "ip.example", "/app/x", "a=1"},
        JarCase{"PathWithTrailingSlash", {{"a=1; Path=/app/"}}, "ip.example", "/app/x", "a=1"},
        JarCase{"RelativePathTakesDefault",
                {{"a=1; Path=app", "ip.example", "/d/p"}},
                "ip.example",
                "/d/x",
                "a=1"},
        JarCase{"LongerPathFirst",
                {{"a=1; Path=/"}, {"b=2; Path=/x"}},
                "ip.example",
                "/x/y",
                "b=2; a=1"},
        JarCase{
            "ReplaceByNameDomainPath", {{"a=1"}, {"b=2"}, {"a=3"}}, "ip.example", "/", "a=3; b=2"},
        JarCase{"SameNameOtherPathKept",
                {{"a=1; Path=/"}, {"a=2; Path=/x"}},
                "ip.example",
                "/x",
                "a=2; a=1"},
        JarCase{"MaxAgeZeroDeletes", {{"a=1"}, {"a=1; Max-Age=0"}}, "ip.example", "/", ""},
        JarCase{"NegativeMaxAgeDeletes", {{"a=1"}, {"a=x; Max-Age=-5"}}, "ip.example", "/", ""},
        JarCase{"PastExpiresDeletes",
                {{"a=1"}, {"a=1; Expires=Wed, 09 Jun 2021 10:18:13 GMT"}},
                "ip.example",
                "/",
                ""},
        JarCase{"FutureExpiresKept",
                {{"a=1; Expires=Wed, 09 Jun 2021 10:18:15 GMT"}},
                "ip.example",
                "/",
                "a=1"},
        JarCase{"MaxAgeWinsOverExpires",
                {{"a=1; Expires=Wed, 09 Jun 2021 10:18:13 GMT; Max-Age=60"}},
                "ip.example",
                "/",
                "a=1"},
        JarCase{"BadMaxAgeIgnored", {{"a=1; Max-Age=1x"}}, "ip.example", "/", "a=1"},
        JarCase{"SecureNeverSent", {{"a=1; Secure"}}, "ip.example", "/", ""},
        JarCase{"BlanksTrimmed", {{"  a = 1 ; Path = /  "}}, "ip.example", "/", "a=1"},
        JarCase{"EmptyValue", {{"a="}}, "ip.example", "/", "a="},
        JarCase{"NoEqualsIgnored", {{"a"}}, "ip.example", "/", ""},
        JarCase{"EmptyNameIgnored", {{"=1"}}, "ip.example", "/", ""},
        JarCase{"OversizeIgnored",
                {{"a=" + std::string(kMaxCookieBytes, 'v')}, {"b=2"}},
                "ip.example",
                "/",
                "b=2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Max-Age=60 set at kNow is still sent at kNow+59s and gone at exactly kNow+60s. Cookies with the
// same path come out in the order they were set.
TEST(CookieStore, ExpiresWithTime) {
    CookieStore jar;
    jar.set_cookie("a=1; Max-Age=60", "h", "/", kNow);
    jar.set_cookie("b=2", "h", "/", kNow);
    EXPECT_EQ(jar.header_for("h", "/", kNow + seconds(59)), "a=1; b=2");
    EXPECT_EQ(jar.header_for("h", "/", kNow + seconds(60)), "b=2");
}

// Of 1000 new names only the first kMaxCookies are kept; later ones are dropped and earlier ones
// are not evicted. The header checks, k0 through k49 and no k50, pin the cap at 50.
TEST(CookieStore, KeepsAtMostTheCapAndDropsTheRest) {
    CookieStore jar;
    for (int i = 0; i < 1000; ++i) jar.set_cookie("k" + std::to_string(i) + "=v", "h", "/", kNow);
    EXPECT_EQ(jar.size(), kMaxCookies);
    const std::string header = jar.header_for("h", "/", kNow);
    EXPECT_EQ(header.rfind("k0=v; ", 0), 0u);
    EXPECT_NE(header.find("; k49=v"), std::string::npos);
    EXPECT_EQ(header.find("k50="), std::string::npos);
    // A replacement still works at the cap, and expired cookies make room.
    jar.set_cookie("k3=new", "h", "/", kNow);
    EXPECT_NE(jar.header_for("h", "/", kNow).find("k3=new"), std::string::npos);
    jar.set_cookie("k4=; Max-Age=0", "h", "/", kNow);
    jar.set_cookie("late=1", "h", "/", kNow);
    EXPECT_EQ(jar.size(), kMaxCookies);
    EXPECT_NE(jar.header_for("h", "/", kNow).find("late=1"), std::string::npos);
}

// Commas outside quotes split the list into cookies. Quoted attribute values are unquoted, so Path
// "/p" applies and Max-Age "0" deletes b, while the quoted cookie value keeps its quotes.
TEST(CookieStore, SetCookie2ListsAndQuotes) {
    CookieStore jar;
    jar.set_cookie2("a=\"x,y\"; Version=\"1\"; Path=\"/p\", b=2; Max-Age=\"0\", c=3", "h", "/p/q",
                    kNow);
    EXPECT_EQ(jar.header_for("h", "/p/q", kNow), "a=\"x,y\"; c=3");
}

struct DateCase {
    const char* text;
    // std::nullopt marks text the parser must reject.
    std::optional<CookieClock::time_point> expected;
    friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.text; }
};

class CookieDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(CookieDates, Parse) {
    EXPECT_EQ(parse_cookie_date(GetParam().text), GetParam().expected) << GetParam().text;
}

// The same instant is written in several formats below.
const CookieClock::time_point k1994 =
    sys_days(year(1994) / November / 6) + hours(8) + minutes(49) + seconds(37);

// Accepted forms: the common header form, the dashed form with a weekday name and two-digit year,
// the ctime-like form, and a loose form with a lower-case full month and one-digit hour. Two-digit
// years 94 and 21 become 1994 and 2021, and the first second of 1970 is the clock's zero point.
// Rejected: 31 Feb, hour 24, no time, an unknown month, year 1600, a three-digit year, and empty
// or non-date text.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieDates,
    ::testing::Values(DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
                      DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
                      DateCase{"Sun Nov  6 08:49:37 1994", k1994},
                      DateCase{"6 november 1994 8:49:37", k1994},
                      DateCase{"Wed, 09 Jun 2021 10:18:14 GMT", kNow},
                      DateCase{"09 Jun 21 10:18:14", kNow},
                      DateCase{"Thu, 01 Jan 1970 00:00:00 GMT", CookieClock::time_point{}},
                      DateCase{"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
                      DateCase{"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
                      DateCase{"Sun, 06 Nov 1994 GMT", std::nullopt},
                      DateCase{"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
                      DateCase{"Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt},
                      DateCase{"06 Nov 123 08:49:37", std::nullopt}, DateCase{"", std::nullopt},
                      DateCase{"tomorrow", std::nullopt}));

}  // namespace
}  // namespace quorvel
