// Answers that a well-behaved server may send, with what the client makes of each. Shared by the
// parser tests (every prefix) and the client tests (over a socket, whole and byte by byte).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorvel::test {

struct AnswerCase {
    const char* name;
    std::string wire;
    bool ends_by_close;  // the server must close to end it; otherwise it keeps the connection
    int status;
    std::string body;  // what the parser yields as the body
    bool success;      // what the client makes of it: the page, or a failed fetch
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

inline std::vector<AnswerCase> answer_cases() {
    const std::string markers = "addr=203.0.113.7;";
    return {
        {"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n" + markers, false, 200, markers,
         true},
        {"OtherSuccess", "HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 5\r\n\r\nhello", false,
         203, "hello", true},
        {"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", true},
        {"EmptyBody", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "", true},
        {"OkWithLocation",
         "HTTP/1.1 200 OK\r\nLocation: http://127.0.0.1/\r\nContent-Length: 17\r\n\r\n" + markers,
         false, 200, markers, false},
        {"MovedPermanently",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Length: 17\r\n\r\n" + markers,
         false, 301, markers, false},
        {"Found", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 17\r\n\r\n" + markers,
         false, 302, markers, false},
        {"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", false, 304, "", false},
        {"ContinueThenOk",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 200,
         "ok", true},
        {"SwitchingProtocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", false, 101,
         "", false},
        {"Unauthorized",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nContent-Length: 17\r\n\r\n" +
             markers,
         false, 401, markers, false},
        {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 17\r\n\r\n" + markers, false, 404,
         markers, false},
        {"ServerErrorUntilClose", "HTTP/1.1 500 Internal Server Error\r\n\r\n" + markers, true, 500,
         markers, false},
        {"ChunkedWithExtensionsAndTrailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "5;name=value\r\naddr=\r\nC ; x\r\n203.0.113.7;\r\n0;last\r\nX-Trailer: y\r\n\r\n",
         false, 200, markers, true},
        {"ChunkedWinsOverLength",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ntransfer-encoding: gzip, CHUNKED\r\n\r\n"
         "a\r\n0123456789\r\n0\r\n\r\n",
         false, 200, "0123456789", true},
        {"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, 200, "ok", true},
        {"ShortBodyAtClose", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true, 200,
         "short", true},
        {"UntilClose", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n" + markers, true, 200, markers, true},
        {"FoldedHeader", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 2\r\n\r\nok",
         false, 200, "ok", true},
    };
}

}  // namespace quorvel::test
