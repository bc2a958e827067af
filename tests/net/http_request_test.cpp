/*
 * Checks split_site and build_request with no network. split_site turns a site text into host,
 * port and path, or yields nothing when the text cannot form a request line. build_request writes
 * the request bytes from that address and a cookie string, and each test compares them with exact
 * expected bytes.
 */
#include "watch/http_request.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr const char* kFixedHeaders =
    "Accept: text/html, */*\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

struct RequestCase {
    const char* site;
    const char* host;
    int port;
    const char* request_line;
    const char* host_header;
    friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.site; }
};

class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

// Port 80 is the default and is left out of the Host header, while any other port stays in it. A
// query with no path gets "/" in front, so "ip.example?x=1" becomes "GET /?x=1". The host keeps
// its letter case.
TEST_P(RequestBytes, ExactBytes) {
    const auto& c = GetParam();
    auto address = split_site(c.site);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(build_request(*address, ""), std::string(c.request_line) + "\r\nHost: " +
                                               c.host_header + "\r\n" + kFixedHeaders + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestBytes,
    ::testing::Values(
        RequestCase{"ip.example", "ip.example", 80, "GET / HTTP/1.1", "ip.example"},
        RequestCase{"ip.example:80", "ip.example", 80, "GET / HTTP/1.1", "ip.example"},
        RequestCase{"ip.example:8080", "ip.example", 8080, "GET / HTTP/1.1", "ip.example:8080"},
        RequestCase{"ip.example:8080/show?fmt=plain", "ip.example", 8080,
                    "GET /show?fmt=plain HTTP/1.1", "ip.example:8080"},
        RequestCase{"ip.example/", "ip.example", 80, "GET / HTTP/1.1", "ip.example"},
        RequestCase{"ip.example/a/b?x=1/2&y=%20", "ip.example", 80, "GET /a/b?x=1/2&y=%20 HTTP/1.1",
                    "ip.example"},
        RequestCase{"ip.example?x=1", "ip.example", 80, "GET /?x=1 HTTP/1.1", "ip.example"},
        RequestCase{"IP.Example:65535/Case", "IP.Example", 65535, "GET /Case HTTP/1.1",
                    "IP.Example:65535"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A non-empty cookie string adds a Cookie line after the fixed headers, while an empty one adds
// none. The path stops at "?", so "h/p/q?z=1/2" has path "/p/q" and the slash inside the query
// does not split it.
TEST(RequestBytes, CookieLineOnlyWhenCookiesApply) {
    auto address = split_site("ip.example/x");
    ASSERT_TRUE(address);
    EXPECT_EQ(build_request(*address, "a=1; b=2"), std::string("GET /x HTTP/1.1\r\n") +
                                                       "Host: ip.example\r\n" + kFixedHeaders +
                                                       "Cookie: a=1; b=2\r\n\r\n");
    EXPECT_EQ(address->path, "/x");
    EXPECT_EQ(split_site("h/p/q?z=1/2")->path, "/p/q");
}

// Rejected texts include an empty host and an empty, zero, negative, non-digit or over-65535 port.
// A blank, tab, CR LF, DEL or other control byte anywhere in host or path is rejected too.
TEST(RequestBytes, TextsThatCannotMakeARequestLine) {
    for (const char* site :
         {"", ":8080", "/path", "ip.example:", "ip.example:0", "ip.example:65536",
          "ip.example:123456", "ip.example:8o", "ip.example:-1", "ip.example/a b", "ip.example\r\n",
          "ip.example\t", "ip .example", "ip.example/\x7f", "ip.example/\x01"})
        EXPECT_FALSE(split_site(site)) << site;
}

}  // namespace
}  // namespace quorvel
