// The answer side of the HTTP client: pure functions over the bytes received so far. The socket
// loop appends what arrives and calls parse_answer again until it is complete or fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// The bytes come from an untrusted network peer; every count that grows with them is capped.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;  // all status and header lines together
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
inline constexpr std::size_t kMaxChunkSizeDigits = 8;
// Chunk framing adds bytes beyond the body; this bounds the whole answer as it sits in memory.
inline constexpr std::size_t kMaxAnswerBytes = kMaxHeadBytes + 4 * kMaxBodyBytes;

enum class ParseStatus { complete, need_more, error };

struct HttpAnswer {
    int status = 0;
    // Header fields of the final answer in arrival order; names as sent, values without the
    // blanks around them.
    std::vector<std::pair<std::string, std::string>> headers;
    // Values of "Set-Cookie" and "Set-Cookie2" fields of every answer, interim ones included.
    std::vector<std::string> set_cookie;
    std::vector<std::string> set_cookie2;
    std::string body;

    // The first field of that name, compared without regard to letter case; null when absent.
    const std::string* header(std::string_view name) const;
};

// Where an earlier call on a prefix of the same bytes stopped inside a chunked body: the first
// chunk not yet complete, relative to the body's start. Passing it back spares walking the
// finished chunks again, which would make an answer of many tiny chunks cost quadratic time.
// A default cursor is always correct.
struct ChunkCursor {
    std::size_t offset = 0;
    std::size_t body_bytes = 0;
};

struct ChunkedParse {
    ParseStatus status = ParseStatus::need_more;
    std::string body;          // the joined chunk data, when complete
    std::size_t consumed = 0;  // bytes up to and including the trailer's empty line
    ChunkCursor resume;        // when need_more
    std::string error;
};

// Decodes a chunked body that starts at the first chunk-size line of `bytes`.
ChunkedParse decode_chunked(std::string_view bytes, bool closed, ChunkCursor from = {});

struct AnswerParse {
    ParseStatus status = ParseStatus::need_more;
    HttpAnswer answer;   // filled only when complete
    std::string error;   // set only on error
    ChunkCursor resume;  // for the next call, when need_more
};

// Parses everything received so far. `closed` says the peer has closed the connection, so no
// more bytes will come: the result is then never need_more. `resume` is the cursor of the
// previous call's need_more result on a prefix of `bytes`, or a default one.
AnswerParse parse_answer(std::string_view bytes, bool closed, ChunkCursor resume = {});

}  // namespace quorvel
