/*
 * Tests the helpers that find the WAN address in a fetched page. StripDelimiters cuts a marker's
 * first and last byte, and extract_between returns the text between two such markers. FetchPage
 * and ParseSite fetch through HttpClient, turning a failed fetch into kDisconnected or an empty
 * result. lookup_wan_ip tries a primary site and calls a callback for secondary settings only when
 * the primary gives nothing usable. It reports the address text and a connected or disconnected
 * event.
 */
#include "watch/lookup.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "net/loopback_server.hpp"
#include "watch/events.hpp"

namespace quorvel {
namespace {

using test::RecordingServer;
using test::Scripted;
using namespace std::string_literals;

TEST(StripDelimiters, DropsFirstAndLastWhateverTheyAre) {
    // The first and last bytes go whatever they are: one- or two-byte markers become empty,
    // "addr=" becomes "ddr" and "x y z" becomes " y ".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"#", ""},        {"##", ""},
        {"#a#", "a"},     {"addr=", "ddr"}, {"# <br>#", " <br>"},
        {"x y z", " y "}, {"\"\"\"", "\""},
    };
    for (const auto& [marker, stripped] : cases) EXPECT_EQ(StripDelimiters(marker), stripped);
}

struct Extract {
    std::string page, start, stop, expected;
    friend void PrintTo(const Extract& e, std::ostream* os) {
        *os << '"' << e.page << "\" between \"" << e.start << "\" and \"" << e.stop << '"';
    }
};

class ExtractBetween : public ::testing::TestWithParam<Extract> {};

TEST_P(ExtractBetween, SiteResult) {
    const auto& c = GetParam();
    EXPECT_EQ(extract_between(c.page, c.start, c.stop), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ExtractBetween,
    ::testing::Values(Extract{"addr=203.0.113.7;", "#addr=#", "#;#", "203.0.113.7"},
                      Extract{"addr=192.0.2.1;addr=192.0.2.99;", "#addr=#", "#;#", "192.0.2.1"},
                      Extract{"addr=203.0.113.7;", "#ADDR=#", "#;#", ""},
                      Extract{"addr=203.0.113.7;", "addr=", "#;#", "=203.0.113.7"},
                      Extract{"addr=203.0.113.7;", "#addr=#", "#.#", "203"},
                      Extract{"addr=;203.0.113.7;", "#addr=#", "#;#", ""},
                      Extract{"addr=203.0.113.7;", "##", "#;#", ""},
                      Extract{"IP: 203.0.113.7 ok", "#IP:#", "#ok#", " 203.0.113.7 "},
                      Extract{"Disconnected", "#Dis#", "#ted#", ""},
                      Extract{"Disconnected", "##", "##", ""},
                      Extract{"addr=[Disconnected];", "#[#", "#]#", "Disconnected"}));

// The stop marker must end within 50 bytes after the start marker. With 38 hyphens its last byte
// is the 50th, with 39 the 51st, so that case yields "". Stop or start markers that strip to
// nothing give "". Stripped markers may hold CR LF, and NUL or high bytes pass through.
INSTANTIATE_TEST_SUITE_P(
    Edges, ExtractBetween,
    ::testing::Values(
        // 38 hyphens: the stop marker's last byte is the 50th after the start marker.
        Extract{"IP=192.0.2.1" + std::string(38, '-') + "END", "#IP=#", "#END#",
                "192.0.2.1" + std::string(38, '-')},
        Extract{"IP=192.0.2.1" + std::string(39, '-') + "END", "#IP=#", "#END#", ""},
        Extract{"IP=" + std::string(49, 'x') + ";", "#IP=#", "#;#", std::string(49, 'x')},
        Extract{"IP=" + std::string(50, 'x') + ";", "#IP=#", "#;#", ""},
        Extract{"", "#a#", "#b#", ""}, Extract{"a1b", "#a#", "", ""},
        Extract{"a1b", "#a#", "b", ""}, Extract{"a1b", "#a#", "#b#", "1"},
        Extract{"a1b", "a", "#b#", ""},
        // The stop marker is searched only after the start marker's first occurrence.
        Extract{";x;addr=1;", "#addr=#", "#;#", "1"},
        Extract{"a\0b\r\n1\xff;"s, "#\r\n#", "#;#", "1\xff"},
        Extract{"X Disconnected Y", "#X #", "# Y#", "Disconnected"}));

// Serves one page body with 200, or a failure status.
Scripted page(const std::string& body, int status = 200) {
    // Content-Length comes from the body size, so the client reads exactly the body and need not
    // wait for the server to close.
    return Scripted{"HTTP/1.1 " + std::to_string(status) +
                        " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                    false, true};
}

// A 200 body comes back as is. A 404 or a site with a blank becomes kDisconnected. ParseSite on
// the 404 gives "" even though that body holds the markers.
TEST(FetchPage, PageOrDisconnected) {
    RecordingServer ok([](const std::string&) { return page("hello"); });
    RecordingServer missing([](const std::string&) { return page("addr=1.2.3.4;", 404); });
    HttpClient http(HttpLimits{1000, 1000, 3000});
    EXPECT_EQ(FetchPage(http, ok.site()), "hello");
    EXPECT_EQ(FetchPage(http, missing.site()), kDisconnected);
    EXPECT_EQ(FetchPage(http, "bad site"), kDisconnected);
    EXPECT_EQ(ParseSite(http, ok.site(), "#he#", "#o#"), "ll");
    EXPECT_EQ(ParseSite(http, missing.site(), "#addr=#", "#;#"), "");
}

// One row of the GetWanIP table: what each site serves (none: a port where nothing listens).
struct Lookup {
    const char* name;
    std::optional<Scripted> primary;
    std::optional<Scripted> secondary;
    // secondary_contacted says whether the callback should be called and the secondary site
    // fetched, each exactly once.
    bool secondary_contacted;
    std::string ip;
    const char* event;
    friend void PrintTo(const Lookup& c, std::ostream* os) { *os << c.name; }
};

class LookupWanIp : public ::testing::TestWithParam<Lookup> {};

TEST_P(LookupWanIp, ResultEventAndFallback) {
    const auto& c = GetParam();
    // A server that closes without a byte stands for a site that cannot be reached.
    const auto serve = [](const std::optional<Scripted>& s) {
        return std::make_unique<RecordingServer>([s](const std::string&) {
            return s ? *s : Scripted{"", false, false};
        });
    };
    auto primary = serve(c.primary);
    auto secondary = serve(c.secondary);
    int asked = 0;
    HttpClient http(HttpLimits{1000, 1000, 3000});
    // The primary is read with #addr=# and #;#; the callback supplies the secondary site with
    // #<b># and #</b># and is counted each time it is asked.
    LookupResult r = lookup_wan_ip(http, {primary->site("/ip"), "#addr=#", "#;#"}, [&] {
        ++asked;
        return SiteSettings{secondary->site(), "#<b>#", "#</b>#"};
    });
    EXPECT_EQ(r.ip, c.ip);
    EXPECT_EQ(r.event, c.event);
    EXPECT_EQ(primary->connections(), 1);
    EXPECT_EQ(asked, c.secondary_contacted ? 1 : 0);
    EXPECT_EQ(secondary->connections(), c.secondary_contacted ? 1 : 0);
}

// The secondary is tried when the primary fails, is unreachable, or yields "" or "Disconnected".
// Any other text, even " - " or "pending", counts as connected. A secondary "Disconnected" is
// returned as the address text but with the disconnected event.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, LookupWanIp,
    ::testing::Values(
        Lookup{"PrimaryGivesAddress", page("addr=203.0.113.7;"), page("<b>198.51.100.23</b>"),
               false, "203.0.113.7", kEventConnected},
        Lookup{"PrimaryFailsSecondaryGives", page("addr=203.0.113.7;", 500),
               page("<b>198.51.100.23</b>"), true, "198.51.100.23", kEventConnected},
        Lookup{"PrimaryUnreachableSecondaryGives", std::nullopt, page("<b>198.51.100.23</b>"), true,
               "198.51.100.23", kEventConnected},
        Lookup{"MarkerMissingBothEmpty", page("nothing here"), page("nor here"), true, "",
               kEventDisconnected},
        Lookup{"BothUnreachable", std::nullopt, std::nullopt, true, "", kEventDisconnected},
        Lookup{"DisconnectedBetweenMarkers", page("addr=Disconnected;"), page("<b></b>"), true, "",
               kEventDisconnected},
        Lookup{"SecondaryGivesPending", page(""), page("<b>pending</b>"), true, "pending",
               kEventConnected},
        Lookup{"SecondaryGivesDisconnected", page("no"), page("<b>Disconnected</b>"), true,
               "Disconnected", kEventDisconnected},
        Lookup{"AnyTextCounts", page("addr= - ;"), std::nullopt, false, " - ", kEventConnected}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
