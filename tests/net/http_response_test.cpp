/*
 * Feeds parse_answer and decode_chunked complete and partial byte strings. Each call takes the
 * bytes so far, whether the peer has closed, and optionally the ChunkCursor returned by the
 * previous call. It returns a status of complete, need_more or error, with a resume cursor to hand
 * back next time. The shared answer_cases table drives both the whole-answer and the every-prefix
 * tests. BrokenAnswers and ChunkDecoding pin down what must be rejected, including the head and
 * body caps.
 */
#include "watch/http_response.hpp"

#include <gtest/gtest.h>

#include "net/answer_cases.hpp"

namespace quorvel {
namespace {

class AnswerParsing : public ::testing::TestWithParam<test::AnswerCase> {};

TEST_P(AnswerParsing, WholeAnswer) {
    const auto& c = GetParam();
    // ends_by_close tells the parser the peer has closed, which is the only way answers without a
    // length can complete.
    AnswerParse r = parse_answer(c.wire, c.ends_by_close);
    ASSERT_EQ(r.status, ParseStatus::complete) << r.error;
    EXPECT_EQ(r.answer.status, c.status);
    EXPECT_EQ(r.answer.body, c.body);
}

// The socket loop calls the parser after every read, handing back the cursor of the last call;
// no prefix may look complete or broken, and the cursor must not change the outcome.
TEST_P(AnswerParsing, EveryPrefixNeedsMore) {
    const auto& c = GetParam();
    ChunkCursor cursor;
    // Every prefix from 0 up to one byte short is parsed with the peer still open, and each call's
    // resume cursor feeds the next.
    for (std::size_t n = 0; n < c.wire.size(); ++n) {
        AnswerParse r = parse_answer(std::string_view(c.wire).substr(0, n), false, cursor);
        ASSERT_EQ(r.status, ParseStatus::need_more) << "prefix of " << n << " bytes: " << r.error;
        cursor = r.resume;
    }
    // At full length with the peer open, only answers that end by close still need more; passing
    // closed = true then completes every case with the expected body.
    AnswerParse open = parse_answer(c.wire, false, cursor);
    ASSERT_EQ(open.status, c.ends_by_close ? ParseStatus::need_more : ParseStatus::complete);
    AnswerParse whole = parse_answer(c.wire, true, open.resume);
    ASSERT_EQ(whole.status, ParseStatus::complete);
    EXPECT_EQ(whole.answer.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Table, AnswerParsing, ::testing::ValuesIn(test::answer_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerParsing, HeadersAndCookiesOfEveryAnswer) {
    // The 100 Continue interim answer's Set-Cookie is collected along with the final answer's.
    // Header names match in any case, Set-Cookie2 values are kept apart, and "   /x  " is trimmed
    // to "/x". An absent header gives nullptr.
    AnswerParse r = parse_answer(
        "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
        "HTTP/1.1 200 OK\r\nset-cookie: a=1\r\nSET-COOKIE2: b=2; Version=1\r\n"
        "Location:   /x  \r\nContent-Length: 0\r\n\r\n",
        false);
    ASSERT_EQ(r.status, ParseStatus::complete);
    EXPECT_EQ(r.answer.set_cookie, (std::vector<std::string>{"early=1", "a=1"}));
    EXPECT_EQ(r.answer.set_cookie2, (std::vector<std::string>{"b=2; Version=1"}));
    ASSERT_NE(r.answer.header("LOCATION"), nullptr);
    EXPECT_EQ(*r.answer.header("location"), "/x");
    EXPECT_EQ(r.answer.header("Content-Type"), nullptr);
}

TEST(AnswerParsing, BodyBeyondContentLengthIsIgnored) {
    // Bytes past the declared length, here "EXTRA", are dropped rather than making the answer an
    // error.
    AnswerParse r = parse_answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", false);
    ASSERT_EQ(r.status, ParseStatus::complete);
    EXPECT_EQ(r.answer.body, "ok");
}

struct Broken {
    const char* name;
    std::string wire;
    // closed says whether the peer has closed, so a truncated answer can be judged as broken
    // rather than as needing more.
    bool closed;
    friend void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }
};

class BrokenAnswers : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenAnswers, AreErrors) {
    // Each broken case must produce the error status together with a non-empty message.
    AnswerParse r = parse_answer(GetParam().wire, GetParam().closed);
    EXPECT_EQ(r.status, ParseStatus::error);
    EXPECT_FALSE(r.error.empty());
}

std::string many_headers(std::size_t n) {
    std::string s = "HTTP/1.1 200 OK\r\n";
    for (std::size_t i = 0; i < n; ++i) s += "X-H: v\r\n";
    return s;
}

// The status code must be exactly three digits and at least 100, and no blank may stand before a
// header colon. A folded line needs a header before it. Interim 100 answers count toward the head
// cap. A Content-Length over kMaxBodyBytes fails from the header alone. A body over the cap fails
// even while the peer is still open.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenAnswers,
    ::testing::Values(
        Broken{"Empty", "", true}, Broken{"ClosedInHead", "HTTP/1.1 200 OK\r\nContent-Le", true},
        Broken{"Garbage", "garbage\r\n\r\n", false},
        Broken{"BodyWithoutStatusLine", "hello world", true},
        Broken{"FourDigitCode", "HTTP/1.1 2000 OK\r\n\r\n", false},
        Broken{"TwoDigitCode", "HTTP/1.1 20 OK\r\n\r\n", false},
        Broken{"LetterInCode", "HTTP/1.1 2x0 OK\r\n\r\n", false},
        Broken{"CodeBelow100", "HTTP/1.1 099 Hm\r\n\r\n", false},
        Broken{"BadVersion", "HTTP/x.1 200 OK\r\n\r\n", false},
        Broken{"HeaderWithoutColon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false},
        Broken{"BlankBeforeColon", "HTTP/1.1 200 OK\r\nName : v\r\n\r\n", false},
        Broken{"FoldWithoutHeader", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", false},
        Broken{"OverlongStatusLine", "HTTP/1.1 200 " + std::string(kMaxHeadBytes, 'A'), false},
        Broken{"HugeHeaderLine",
               "HTTP/1.1 200 OK\r\nX-Big: " + std::string(kMaxHeadBytes, 'b') + "\r\n\r\n", false},
        Broken{"ThousandsOfHeaders", many_headers(10000) + "\r\n", false},
        Broken{"EndlessContinue",
               [] {
                   // Interim answers are repeated until the text passes kMaxHeadBytes, so the head
                   // cap is crossed by answers that are each well-formed.
                   std::string s;
                   while (s.size() <= kMaxHeadBytes) s += "HTTP/1.1 100 Continue\r\n\r\n";
                   return s;
               }(),
               false},
        Broken{"BadContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n1x", false},
        Broken{"NegativeContentLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false},
        Broken{"ConflictingContentLength",
               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false},
        Broken{
            "ContentLengthOverCap",
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n",
            false},
        Broken{"BodyOverCapUntilClose",
               "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxBodyBytes + 1, 'x'), false},
        Broken{"ChunkedClosedEarly",
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChunkCase {
    const char* name;
    std::string wire;
    // body is compared only when the whole wire completes.
    ParseStatus status;  // when the peer has not closed
    std::string body;
    friend void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
};

class ChunkDecoding : public ::testing::TestWithParam<ChunkCase> {};

// For complete cases, consumed must equal the wire length. Every prefix must need more while open
// and be an error once closed, since the last chunk has not come. The cursor carried through the
// prefixes must not change the final body.
TEST_P(ChunkDecoding, WholeAndEveryPrefix) {
    const auto& c = GetParam();
    ChunkedParse r = decode_chunked(c.wire, false);
    ASSERT_EQ(r.status, c.status) << r.error;
    if (c.status != ParseStatus::complete) return;
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.consumed, c.wire.size());
    ChunkCursor cursor;
    for (std::size_t n = 0; n < c.wire.size(); ++n) {
        std::string_view prefix = std::string_view(c.wire).substr(0, n);
        ChunkedParse p = decode_chunked(prefix, false, cursor);
        ASSERT_EQ(p.status, ParseStatus::need_more) << n << ": " << p.error;
        EXPECT_EQ(decode_chunked(prefix, true, cursor).status, ParseStatus::error);
        cursor = p.resume;
    }
    ChunkedParse resumed = decode_chunked(c.wire, false, cursor);
    ASSERT_EQ(resumed.status, ParseStatus::complete);
    EXPECT_EQ(resumed.body, c.body);
}

// At most eight hex digits are allowed, so "000000003" fails though its value is 3. Extensions
// after ";" and trailer lines are skipped, and bare LF line ends are accepted. A blank before ";"
// passes, as in "0 ;z", while other text after the size, as in "3 x", fails. FFFFFFFF fails on the
// body cap, and an extension longer than kMaxHeadBytes fails.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkDecoding,
    ::testing::Values(
        ChunkCase{"Plain", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", ParseStatus::complete, "abcde"},
        ChunkCase{"UpperAndLowerHex", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n",
                  ParseStatus::complete, "0123456789abcdefghijk"},
        ChunkCase{"EightDigits", "00000003\r\nabc\r\n00000000\r\n\r\n", ParseStatus::complete,
                  "abc"},
        ChunkCase{"Extensions", "3;a=b;c\r\nabc\r\n0 ;z\r\n\r\n", ParseStatus::complete, "abc"},
        ChunkCase{"Trailers", "1\r\nx\r\n0\r\nA: 1\r\nB: 2\r\n\r\n", ParseStatus::complete, "x"},
        ChunkCase{"BareLineFeeds", "1\nx\n0\n\n", ParseStatus::complete, "x"},
        ChunkCase{"NineDigits", "000000003\r\nabc\r\n0\r\n\r\n", ParseStatus::error, ""},
        ChunkCase{"SeventeenDigits", "10000000000000000\r\n", ParseStatus::error, ""},
        ChunkCase{"Negative", "-5\r\nhello\r\n0\r\n\r\n", ParseStatus::error, ""},
        ChunkCase{"NotHex", "zz\r\n", ParseStatus::error, ""},
        ChunkCase{"EmptySize", "\r\nabc\r\n", ParseStatus::error, ""},
        ChunkCase{"GarbageAfterSize", "3 x\r\nabc\r\n", ParseStatus::error, ""},
        ChunkCase{"DataLongerThanSize", "3\r\nabcd\r\n0\r\n\r\n", ParseStatus::error, ""},
        ChunkCase{"OverBodyCap", "FFFFFFFF\r\n", ParseStatus::error, ""},
        ChunkCase{"EndlessExtension", "1;" + std::string(kMaxHeadBytes, 'e'), ParseStatus::error,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Many small chunks that add up past the cap fail as one large chunk would.
TEST(ChunkDecoding, ManyChunksOverBodyCap) {
    std::string wire;
    // Each chunk declares 0x10000 bytes (65536). Chunks are added until the wire exceeds
    // kMaxBodyBytes by 128 KiB, so the summed data passes the cap by more than one chunk.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    while (wire.size() < kMaxBodyBytes + 0x20000) wire += chunk;
    EXPECT_EQ(decode_chunked(wire, false).status, ParseStatus::error);
}

}  // namespace
}  // namespace quorvel
