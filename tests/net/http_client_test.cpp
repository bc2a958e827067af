/*
 * Drives HttpClient end to end against loopback servers. The tests check the exact request bytes
 * it writes, which sites it refuses before connecting, and how it reads every shared answer case,
 * whole or byte by byte. They also check how it keeps and sends back cookies, and how it fails
 * against servers that stall, flood or break the protocol. RecordingServer answers each request
 * with a Scripted reply and records the requests and a connection count, which the tests compare
 * with what get returned or threw. Hostile cases use LoopbackServer with raw Connection handlers.
 * They check elapsed time against the HttpLimits given and last_buffer_peak against the size caps.
 * The cookie tests depend on one HttpClient keeping its store across calls.
 */
#include "watch/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "net/answer_cases.hpp"
#include "net/loopback_server.hpp"
#include "watch/http_response.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::LoopbackServer;
using test::RecordingServer;
using test::Scripted;

// The client sends these headers after Host on every request, in this order; the expected requests
// below put them between Host and any Cookie line.
const std::string kFixedHeaders =
    "Accept: text/html, */*\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// Content-Length 2 ends the answer right after "ok", so a fetch completes without waiting for the
// server to close.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port() {
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back;
    // the socket is closed without ever listening, so a connect to that port is expected to be
    // refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(HttpClientRequest, ExactBytesOnTheWire) {
    RecordingServer server([](const std::string&) { return Scripted{kOk, false, true}; });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::pair<std::string, std::string> cases[] = {
        {"", "GET / HTTP/1.1"},
        {"/", "GET / HTTP/1.1"},
        {"/show?fmt=plain&x=%41", "GET /show?fmt=plain&x=%41 HTTP/1.1"},
    };
    HttpClient http;
    for (const auto& [rest, line] : cases) {
        EXPECT_EQ(http.get(server.site(rest)), "ok");
        EXPECT_EQ(server.requests().back(),
                  line + "\r\nHost: " + host + "\r\n" + kFixedHeaders + "\r\n");
    }
    EXPECT_EQ(server.connections(), 3);  // a new connection per fetch
}

// Each rest holds a blank, tab, CR LF pair or DEL byte, none of which may enter a request line,
// and port 0 is out of range; all must throw before any socket reaches the server.
TEST(HttpClientRequest, BadSiteFailsWithoutConnecting) {
    RecordingServer server([](const std::string&) { return Scripted{kOk}; });
    HttpClient http;
    for (const char* rest : {"/a b", "/a\tb", "/a\r\nX-Injected: 1", "/\x7f"})
        EXPECT_THROW(http.get(server.site(rest)), HttpError);
    EXPECT_THROW(http.get("127.0.0.1:0"), HttpError);
    // The pause gives any stray connection time to be accepted, so a zero count means none was
    // made rather than none arrived yet.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClientRequest, UnresolvableAndRefused) {
    HttpClient http;
    // A name under the reserved .invalid domain cannot resolve, and closed_port gives a refused
    // connect; both must surface as HttpError.
    EXPECT_THROW(http.get("no-such-host.invalid"), HttpError);
    EXPECT_THROW(http.get("127.0.0.1:" + std::to_string(closed_port())), HttpError);
}

// Pairs one shared answer case with whether the server sends it one byte per write, which
// exercises the client's resumed parsing; PrintTo names the case in failure messages.
struct Delivery {
    test::AnswerCase answer;
    bool bytewise;
    friend void PrintTo(const Delivery& d, std::ostream* os) { *os << d.answer.name; }
};

class HttpClientAnswers : public ::testing::TestWithParam<Delivery> {};

TEST_P(HttpClientAnswers, PageOrFailure) {
    const auto& [c, bytewise] = GetParam();
    RecordingServer server([&](const std::string&) {
        // The second Scripted field follows bytewise and the third is the inverse of
        // ends_by_close, so answers that end only at close get false there.
        return Scripted{c.wire, bytewise, !c.ends_by_close};
    });
    // Going by the other tests, the three limits are the connect, idle and total bounds in
    // milliseconds, here 2 s, 2 s and 5 s.
    HttpClient http(HttpLimits{2000, 2000, 5000});
    if (c.success) {
        EXPECT_EQ(http.get(server.site()), c.body);
    } else {
        EXPECT_THROW(http.get(server.site()), HttpError);
    }
}

// Each answer case appears twice, first whole and then bytewise, so the suite runs twice as many
// tests as the table has rows.
std::vector<Delivery> deliveries() {
    std::vector<Delivery> out;
    for (const auto& c : test::answer_cases())
        for (bool bytewise : {false, true}) out.push_back({c, bytewise});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, HttpClientAnswers, ::testing::ValuesIn(deliveries()),
                         [](const auto& info) {
                             // Test names become "<case>_Whole" or "<case>_Bytewise", which keeps
                             // the two deliveries of one case apart.
                             return std::string(info.param.answer.name) +
                                    (info.param.bytewise ? "_Bytewise" : "_Whole");
                         });

// The login answer sets a with Path=/app and b with no Path, whose default path from /app/login is
// /app. It sets c with Path=/, and d through Set-Cookie2 with quoted attributes. /app/x falls
// under /app and gets all four. /other and /application get only the Path=/ pair, because
// /application merely shares the prefix "/app" and is not under it. The first request goes out
// before any cookie exists, so it carries none.
TEST(HttpClientCookies, SentBackWhereTheyApply) {
    RecordingServer server([](const std::string& request) {
        if (request.rfind("GET /app/login ", 0) == 0)
            return Scripted{
                "HTTP/1.1 200 OK\r\n"
                "Set-Cookie: a=1; Path=/app\r\n"
                "Set-Cookie: b=2\r\n"  // default path: /app
                "Set-Cookie: c=3; Path=/; Max-Age=3600\r\n"
                "Set-Cookie2: d=4; Version=\"1\"; Path=\"/\"\r\n"
                "Content-Length: 2\r\n\r\nok",
                false, true};
        return Scripted{kOk, false, true};
    });
    const std::string port = std::to_string(server.port());
    HttpClient http;
    // Fetches the site, then takes the value of the Cookie header from the last recorded request.
    // The offset 10 skips "\r\nCookie: ", and searching for the line end from at + 2 steps past
    // that leading CR LF.
    const auto cookie_line = [&](const std::string& site) {
        http.get(site);
        const std::string r = server.requests().back();
        std::size_t at = r.find("\r\nCookie: ");
        if (at == std::string::npos) return std::string("(none)");
        return r.substr(at + 10, r.find("\r\n", at + 2) - at - 10);
    };
    EXPECT_EQ(cookie_line("127.0.0.1:" + port + "/app/login"), "(none)");
    EXPECT_EQ(cookie_line("127.0.0.1:" + port + "/app/x?q=1"), "a=1; b=2; c=3; d=4");
    EXPECT_EQ(cookie_line("127.0.0.1:" + port + "/other"), "c=3; d=4");
    EXPECT_EQ(cookie_line("127.0.0.1:" + port + "/application"), "c=3; d=4");
    // Another host name of the same machine is another host to the cookie store.
    EXPECT_EQ(cookie_line("localhost:" + port + "/app/x"), "(none)");
    // The Cookie line sits after User-Agent and before the empty line.
    http.get("127.0.0.1:" + port + "/app");
    // A request for /app exactly matches Path=/app, so all four cookies go out, and the full bytes
    // show the Cookie line placed last before the empty line.
    EXPECT_EQ(server.requests().back(), "GET /app HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" +
                                            kFixedHeaders + "Cookie: a=1; b=2; c=3; d=4\r\n\r\n");
}

TEST(HttpClientCookies, FailedAnswersStillSetCookies) {
    RecordingServer server([](const std::string&) {
        // A 404 makes get throw, but its Set-Cookie is still stored; the second request, which
        // also throws, must carry seen=yes.
        return Scripted{"HTTP/1.1 404 Not Found\r\nSet-Cookie: seen=yes\r\n\r\n", false, false};
    });
    HttpClient http;
    EXPECT_THROW(http.get(server.site()), HttpError);
    EXPECT_THROW(http.get(server.site()), HttpError);
    EXPECT_NE(server.requests().back().find("\r\nCookie: seen=yes\r\n"), std::string::npos);
}

// Of 1000 cookies only kMaxCookies stay. The second request holds k0 through k49 in order and no
// k50, so the earliest ones are kept and later ones dropped.
TEST(HttpClientCookies, AThousandSetCookieLinesKeepFifty) {
    std::string answer = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 1000; ++i) answer += "Set-Cookie: k" + std::to_string(i) + "=v\r\n";
    answer += "Content-Length: 2\r\n\r\nok";
    RecordingServer server([&](const std::string&) { return Scripted{answer, false, true}; });
    HttpClient http;
    EXPECT_EQ(http.get(server.site()), "ok");
    EXPECT_EQ(http.cookies().size(), kMaxCookies);
    http.get(server.site());
    const std::string r = server.requests().back();
    EXPECT_NE(r.find("Cookie: k0=v; k1=v;"), std::string::npos);
    EXPECT_NE(r.find("; k49=v\r\n"), std::string::npos);
    EXPECT_EQ(r.find("k50=v"), std::string::npos);
}

// Hostile servers: each must end in a clean failure within the bounds, without a signal, and
// without holding more than the caps allow.
struct Hostile {
    // handler drives each accepted connection; path is appended to the site; limits default to 1 s
    // connect, 300 ms idle and 1.5 s total.
    const char* name;
    LoopbackServer::Handler handler;
    HttpLimits limits = {1000, 300, 1500};
    std::string path = "";
    friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
};

std::string repeat(const std::string& s, std::size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += s;
    return out;
}

// Reads the request, writes the whole wire in one send, and ends the handler with nothing more
// sent.
LoopbackServer::Handler answer_then_close(std::string wire) {
    return [wire](Connection& c) {
        c.read_request();
        c.send(wire);
    };
}

// Sends `head`, then `unit` again and again until the client gives up.
LoopbackServer::Handler endless(std::string head, std::string unit) {
    // The send loop stops when the server is stopping or a send fails, which happens once the
    // client has given up and closed.
    return [head, unit](Connection& c) {
        c.read_request();
        if (!c.send(head)) return;
        // The block is sized just over 64 KiB; for unit "x" it holds 65537 bytes, and for the
        // six-byte chunk "1\r\nx\r\n" it holds 65536 / 6 + 1 = 10923 copies, 65538 bytes.
        std::string block = repeat(unit, 65536 / unit.size() + 1);
        while (!c.stopping() && c.send(block)) {
        }
    };
}

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// HugeContentLength declares 17179869184 bytes, 16 GiB, far over the body cap.
// SeventeenDigitChunkSize has the value 5 but too many hex digits. ClosesWhileRequestIsSent sends
// a 32 MiB path to a handler that returns at once.
std::vector<Hostile> hostile_servers() {
    return {
        {"NeverAnswers",
         [](Connection& c) {
             // NeverAnswers gets a 5 s total bound, so only the 300 ms idle bound can end it
             // within the test's slack.
             c.read_request();
             c.wait_for_close();
         },
         {1000, 300, 5000}},
        {"DripsAByteEvery100ms",
         [](Connection& c) {
             c.read_request();
             // The head never ends because 100000 x bytes follow the status line; a byte every 100
             // ms stays inside the 300 ms idle bound, so only the 1.5 s total bound can stop the
             // client.
             const std::string wire = "HTTP/1.1 200 OK\r\n" + std::string(100000, 'x');
             for (char b : wire) {
                 // A failed send means the client has closed; stopping means the server is
                 // shutting down; either ends the drip.
                 if (c.stopping() || !c.send(std::string_view(&b, 1))) return;
                 std::this_thread::sleep_for(100ms);
             }
         }},
        {"EndlessBody", endless("HTTP/1.1 200 OK\r\n\r\n", "x")},
        {"EndlessTinyChunks", endless(kChunked, "1\r\nx\r\n")},
        {"EndlessHeaders", endless("HTTP/1.1 200 OK\r\n", "X-H: v\r\n")},
        {"EndlessContinue", endless("", "HTTP/1.1 100 Continue\r\n\r\n")},
        {"HugeContentLength",
         answer_then_close("HTTP/1.1 200 OK\r\nContent-Length: 17179869184\r\n\r\n")},
        {"ClosesBeforeAnyByte", [](Connection& c) { c.read_request(); }},
        {"GarbageStatusLine", answer_then_close("SSH-2.0-OpenSSH\r\n\r\n")},
        {"OverlongStatusCode", answer_then_close("HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n")},
        {"OverlongStatusLine", answer_then_close("HTTP/1.1 200 " + std::string(100000, 'A'))},
        {"BadChunkSize", answer_then_close(kChunked + "xyz\r\nhello\r\n0\r\n\r\n")},
        {"NegativeChunkSize", answer_then_close(kChunked + "-5\r\nhello\r\n0\r\n\r\n")},
        {"SeventeenDigitChunkSize",
         answer_then_close(kChunked + "00000000000000005\r\nhello\r\n0\r\n\r\n")},
        {"ChunkedClosedBeforeLastChunk", answer_then_close(kChunked + "5\r\nhello\r\n")},
        {"HugeHeaderLine",
         answer_then_close("HTTP/1.1 200 OK\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n")},
        {"ThousandsOfHeaders",
         answer_then_close("HTTP/1.1 200 OK\r\n" + repeat("X-H: v\r\n", 20000) + "\r\nok")},
        {"AThousandLongSetCookieLines",
         answer_then_close("HTTP/1.1 200 OK\r\n" +
                           repeat("Set-Cookie: n=" + std::string(100, 'v') + "\r\n", 1000) +
                           "\r\nok")},
        // The request is far larger than the socket buffers, so the send hits the closed peer.
        {"ClosesWhileRequestIsSent",
         [](Connection&) {},
         {1000, 300, 1500},
         "/" + std::string(32 << 20, 'p')},
    };
}

class HostileServers : public ::testing::TestWithParam<Hostile> {};

// Each hostile server must yield HttpError. Elapsed time must stay under the total bound plus 8 s.
// The largest buffer the client held must stay within kMaxAnswerBytes plus 64 KiB of slack.
TEST_P(HostileServers, FailCleanlyWithinBounds) {
    const Hostile& h = GetParam();
    LoopbackServer server(h.handler);
    HttpClient http(h.limits);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.get(server.site(h.path)), HttpError);
    // Generous slack: this catches a wait that ignores its bound, not a slow machine (the
    // sanitizer build on a loaded machine needs seconds for the 32 MiB request alone).
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(h.limits.total_timeout_ms) + 8s);
    EXPECT_LE(http.last_buffer_peak(), kMaxAnswerBytes + 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileServers, ::testing::ValuesIn(hostile_servers()),
                         [](const auto& info) { return std::string(info.param.name); });

// With a 200 ms idle bound and a 60 s total, a silent server must fail well before 10 s, showing
// that silence is cut by the idle bound.
TEST(HostileServers, SilenceEndsAtTheIdleBoundNotTheTotal) {
    LoopbackServer server([](Connection& c) {
        c.read_request();
        c.wait_for_close();
    });
    HttpClient http(HttpLimits{1000, 200, 60000});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.get(server.site()), HttpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// The peak must exceed kMaxBodyBytes, so the client really reads up to the body cap before
// failing. It must also stay within the head and body caps plus 64 KiB.
TEST(HostileServers, EndlessBodyHoldsNoMoreThanTheBodyCap) {
    LoopbackServer server(endless("HTTP/1.1 200 OK\r\n\r\n", "x"));
    HttpClient http(HttpLimits{1000, 300, 1500});
    EXPECT_THROW(http.get(server.site()), HttpError);
    EXPECT_GT(http.last_buffer_peak(), kMaxBodyBytes);
    EXPECT_LE(http.last_buffer_peak(), kMaxHeadBytes + kMaxBodyBytes + 64 * 1024);
}

// A listener whose accept queue is full drops new connection attempts, so connect hangs.
TEST(HostileServers, ConnectEndsAtTheConnectBound) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 leaves almost no accept queue, and no accept is ever called on the listener.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    // Four non-blocking connects fill the queue without waiting; the 100 ms pause lets their
    // handshakes settle before the client tries.
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);
    // Connect bound 300 ms, idle 5 s, total 20 s: finishing under 3 s shows the connect bound
    // ended the hang.
    HttpClient http(HttpLimits{300, 5000, 20000});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.get("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))), HttpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

}  // namespace
}  // namespace quorvel
