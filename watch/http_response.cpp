/*
 * Parses an HTTP answer from the bytes received so far. Nothing is kept between calls except the
 * chunk cursor that the caller passes back. parse_answer skips interim 100 heads and finds each
 * head's end with find_head_end, then parses its lines with parse_head. It then picks the body
 * framing: none for other 1xx, 204 and 304, chunked when a Transfer-Encoding names it, otherwise
 * Content-Length, otherwise everything up to the close. Each path ends in complete, need_more or
 * error, and every count that grows with the input is checked against a cap from the header.
 */
#include "watch/http_response.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "watch/ascii.hpp"

namespace quorvel {

using namespace watch_ascii;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Compares each needle-sized window of the haystack in turn, ignoring case. The values it scans
// sit inside a head, so their size is bounded by kMaxHeadBytes.
bool icontains(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (iequals(haystack.substr(i, needle.size()), needle)) return true;
    return false;
}

// The -1 marks a byte that is not a hex digit, which ends the run of size digits in walk_chunks.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Header names are tokens; anything else (a blank before the colon included) is a broken line.
bool is_token_char(char c) {
    if (c >= '0' && c <= '9') return true;
    // OR-ing in 0x20 folds 'A'..'Z' onto 'a'..'z', so only letters of either case fall in that
    // range after the fold.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // The zero test is needed because strchr also finds the string's own terminator, which would
    // make NUL count as a token byte.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A line ends with LF; a CR right before it belongs to the line end, not to the line.
std::string_view strip_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Index just past the empty line that ends a head starting at `from`, or npos.
std::size_t find_head_end(std::string_view bytes, std::size_t from) {
    std::size_t line_start = from;
    while (line_start < bytes.size()) {
        // memchr jumps to the next LF. A line that is empty or holds only a CR ends the head, so
        // both CRLFCRLF and LFLF work. Example: "HTTP/1.1 200 OK\r\n\r\n" yields 19.
        const void* lf = std::memchr(bytes.data() + line_start, '\n', bytes.size() - line_start);
        if (!lf) return npos;
        std::size_t end = static_cast<const char*>(lf) - bytes.data();
        if (strip_cr(bytes.substr(line_start, end - line_start)).empty()) return end + 1;
        line_start = end + 1;
    }
    return npos;
}

// "HTTP/" digit "." digit, one space, exactly three digits, then a space or the line's end.
std::optional<int> parse_status_line(std::string_view line) {
    // Example: "HTTP/1.1 404 Not Found" gives 404, and "HTTP/1.1 404" of exactly 12 bytes also
    // passes. "HTTP/1.1 2000" fails at its 13th byte, and "HTTP/1.1 099" fails the check below
    // 100.
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return std::nullopt;
    if (!is_digit(line[5]) || line[6] != '.' || !is_digit(line[7]) || line[8] != ' ')
        return std::nullopt;
    if (!is_digit(line[9]) || !is_digit(line[10]) || !is_digit(line[11])) return std::nullopt;
    if (line.size() > 12 && line[12] != ' ') return std::nullopt;
    int code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (code < 100) return std::nullopt;
    return code;
}

// parse_answer overwrites this for each interim 100 head, so only the final head's fields reach
// HttpAnswer.
struct Head {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Parses the lines of one head, `text` ending with its empty line.
std::optional<Head> parse_head(std::string_view text, std::string& error) {
    Head head;
    bool first = true;
    while (!text.empty()) {
        // Precondition: text ends with its head's empty line, so an LF is always found before the
        // text runs out. remove_prefix(lf + 1) then steps past that LF.
        std::size_t lf = text.find('\n');
        std::string_view line = strip_cr(text.substr(0, lf));
        text.remove_prefix(lf + 1);
        if (line.empty()) break;
        if (first) {
            auto code = parse_status_line(line);
            if (!code) {
                error = "malformed status line";
                return std::nullopt;
            }
            head.status = *code;
            first = false;
            continue;
        }
        if (is_blank(line.front())) {
            // An obsolete folded line continues the previous field's value.
            if (head.headers.empty()) {
                error = "folded line without a header";
                return std::nullopt;
            }
            std::string_view more = trim_blanks(line);
            if (!more.empty()) {
                std::string& value = head.headers.back().second;
                // Example: "X: a" followed by "  b" gives the value "a b". A continuation of an
                // empty value adds no leading space.
                if (!value.empty()) value += ' ';
                value.append(more);
            }
            continue;
        }
        // colon == 0 rejects an empty name. The value is only trimmed, never checked.
        std::size_t colon = line.find(':');
        if (colon == npos || colon == 0 ||
            !std::all_of(line.begin(), line.begin() + colon, is_token_char)) {
            error = "malformed header line";
            return std::nullopt;
        }
        head.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(trim_blanks(line.substr(colon + 1))));
    }
    return head;
}

// Linear search that returns the first match in arrival order. The pointer stays valid only while
// the vector is left unchanged.
const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name) {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return &v;
    return nullptr;
}

// Content-Length: decimal digits only. Several fields must agree.
bool content_length(const std::vector<std::pair<std::string, std::string>>& headers,
                    std::optional<std::uint64_t>& out, std::string& error) {
    for (const auto& [name, value] : headers) {
        if (!iequals(name, "Content-Length")) continue;
        // Eighteen digits keep the value below 10^18, which fits in uint64_t, so the loop below
        // cannot overflow. Example: two fields "10" and "10" pass, while "10" and "12" conflict.
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), is_digit)) {
            error = "malformed Content-Length";
            return false;
        }
        std::uint64_t n = 0;
        for (char c : value) n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (out && *out != n) {
            error = "conflicting Content-Length";
            return false;
        }
        out = n;
    }
    return true;
}

AnswerParse fail(std::string message) {
    AnswerParse r;
    r.status = ParseStatus::error;
    r.error = std::move(message);
    return r;
}

ChunkedParse chunk_fail(std::string message) {
    ChunkedParse r;
    r.status = ParseStatus::error;
    r.error = std::move(message);
    return r;
}

// Walks the chunked framing; appends the data to `body` when it is given. Building the body
// only once the framing is known complete keeps a call on a partial answer cheap.
ChunkedParse walk_chunks(std::string_view bytes, bool closed, std::string* body, ChunkCursor from) {
    // A cursor past the end of the bytes or beyond the body cap cannot come from a prefix of these
    // bytes. It is dropped, and the walk restarts at the body's start.
    if (from.offset > bytes.size() || from.body_bytes > kMaxBodyBytes) from = {};
    std::size_t pos = from.offset;
    std::uint64_t total = from.body_bytes;
    // need_more carries the cursor of the last fully read chunk, so the next call starts again at
    // a size line. Once the peer has closed, missing bytes are an error instead.
    const auto short_input = [&]() {
        if (closed) return chunk_fail("connection closed inside the chunked body");
        ChunkedParse more;
        more.resume = from;
        return more;
    };
    for (;;) {
        std::size_t lf = bytes.find('\n', pos);
        if (lf == npos) {
            // A size line with an endless extension would otherwise grow without bound.
            if (bytes.size() - pos > kMaxHeadBytes) return chunk_fail("chunk-size line too long");
            return short_input();
        }
        if (lf - pos > kMaxHeadBytes) return chunk_fail("chunk-size line too long");
        std::string_view line = strip_cr(bytes.substr(pos, lf - pos));
        std::size_t digits = 0;
        std::uint64_t size = 0;
        // Example: "1a;ext" reads the digits '1' and 'a' for a size of 26, and the ";ext"
        // extension is accepted and ignored. Eight digits cap the size at 0xFFFFFFFF.
        while (digits < line.size() && hex_value(line[digits]) >= 0) {
            // More digits than a 32-bit size needs would overflow or announce an absurd chunk.
            if (++digits > kMaxChunkSizeDigits) return chunk_fail("chunk size too long");
            size = size * 16 + static_cast<std::uint64_t>(hex_value(line[digits - 1]));
        }
        if (digits == 0) return chunk_fail("malformed chunk size");
        std::string_view rest = line.substr(digits);
        while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
        // Blanks between the digits and ';' are allowed, but any other byte after the digits is
        // rejected.
        if (!rest.empty() && rest.front() != ';') return chunk_fail("malformed chunk size");
        pos = lf + 1;

        if (size == 0) {
            // Trailer fields are read and ignored, up to the empty line.
            std::size_t trailer_start = pos;
            for (;;) {
                std::size_t end = bytes.find('\n', pos);
                if (end == npos) {
                    // The trailer cap counts from the first trailer byte, so an endless run of
                    // short trailer lines fails too.
                    if (bytes.size() - trailer_start > kMaxHeadBytes)
                        return chunk_fail("trailer too long");
                    return short_input();
                }
                std::string_view trailer = strip_cr(bytes.substr(pos, end - pos));
                pos = end + 1;
                if (pos - trailer_start > kMaxHeadBytes) return chunk_fail("trailer too long");
                if (trailer.empty()) break;
            }
            ChunkedParse done;
            done.status = ParseStatus::complete;
            done.consumed = pos;
            return done;
        }

        // The total is checked before the chunk's data arrives, so an announced size past the cap
        // fails at once instead of after the bytes come in.
        total += size;
        if (total > kMaxBodyBytes) return chunk_fail("body too long");
        // bytes.size() - pos cannot underflow because pos never passes the end, and subtracting
        // this way avoids overflow in pos + size.
        if (bytes.size() - pos < size) return short_input();
        if (body) body->append(bytes.substr(pos, size));
        pos += size;
        // The data must be followed by a line end.
        if (pos >= bytes.size()) return short_input();
        if (bytes[pos] == '\r') {
            if (pos + 1 >= bytes.size()) return short_input();
            if (bytes[pos + 1] != '\n') return chunk_fail("chunk data not followed by CRLF");
            pos += 2;
        } else if (bytes[pos] == '\n') {
            pos += 1;
        } else {
            return chunk_fail("chunk data not followed by CRLF");
        }
        // The cursor moves only once a chunk and its line end are both complete. total is at most
        // kMaxBodyBytes here, so it fits in size_t.
        from = {pos, static_cast<std::size_t>(total)};
    }
}

}  // namespace

const std::string* HttpAnswer::header(std::string_view name) const {
    return find_header(headers, name);
}

// Works in two passes. The first only checks the framing, starting from the cursor. Only when that
// pass completes is the body built, by walking again from the start with a default cursor, because
// the cursor skips chunks whose data the body needs. The second pass sees the same bytes and so
// completes as well; its status is not read.
ChunkedParse decode_chunked(std::string_view bytes, bool closed, ChunkCursor from) {
    ChunkedParse scan = walk_chunks(bytes, closed, nullptr, from);
    if (scan.status != ParseStatus::complete) return scan;
    std::string body;
    body.reserve(scan.consumed);
    walk_chunks(bytes, closed, &body, {});
    scan.body = std::move(body);
    return scan;
}

AnswerParse parse_answer(std::string_view bytes, bool closed, ChunkCursor resume) {
    // Checked on every call, so a buffer that keeps growing fails once it passes the whole-answer
    // cap, even before any smaller cap is reached.
    if (bytes.size() > kMaxAnswerBytes) return fail("answer too long");
    // A default AnswerParse has the status need_more and a default cursor.
    const auto short_input = [&]() {
        return closed ? fail("connection closed before the answer was complete") : AnswerParse{};
    };

    HttpAnswer answer;
    Head head;
    std::size_t pos = 0;
    for (;;) {
        // Stray line ends before a status line are skipped; they still count towards the cap.
        while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) ++pos;
        std::size_t end = find_head_end(bytes, pos);
        if (end == npos) {
            // With no head end found, the whole buffer is still unfinished head, so the head cap
            // applies to its full size.
            if (bytes.size() > kMaxHeadBytes) return fail("header block too long");
            return short_input();
        }
        // The cap covers interim answers too, or endless "100 Continue" heads would pass.
        if (end > kMaxHeadBytes) return fail("header block too long");
        std::string error;
        auto parsed = parse_head(bytes.substr(pos, end - pos), error);
        if (!parsed) return fail(error);
        head = std::move(*parsed);
        for (const auto& [name, value] : head.headers) {
            // Cookies are collected from every head, including interim 100 heads, before that head
            // is overwritten by the next one.
            if (iequals(name, "Set-Cookie")) answer.set_cookie.push_back(value);
            if (iequals(name, "Set-Cookie2")) answer.set_cookie2.push_back(value);
        }
        pos = end;
        // Only status 100 loops; any other code, including other 1xx codes, ends the head search.
        if (head.status != 100) break;
    }

    answer.status = head.status;
    answer.headers = std::move(head.headers);
    std::string_view rest = bytes.substr(pos);
    const auto done = [&]() {
        AnswerParse r;
        r.status = ParseStatus::complete;
        r.answer = std::move(answer);
        return r;
    };

    // These answers never carry a body.
    if (answer.status < 200 || answer.status == 204 || answer.status == 304) return done();

    bool chunked = false;
    // icontains matches "chunked" anywhere in the value, ignoring case, as in "gzip, Chunked".
    // Chunked framing then takes precedence over any Content-Length.
    for (const auto& [name, value] : answer.headers)
        if (iequals(name, "Transfer-Encoding") && icontains(value, "chunked")) chunked = true;
    if (chunked) {
        ChunkedParse chunks = decode_chunked(rest, closed, resume);
        if (chunks.status == ParseStatus::error) return fail(chunks.error);
        if (chunks.status == ParseStatus::need_more) {
            AnswerParse more;
            more.resume = chunks.resume;
            return more;
        }
        answer.body = std::move(chunks.body);
        return done();
    }

    std::optional<std::uint64_t> length;
    std::string error;
    if (!content_length(answer.headers, length, error)) return fail(error);
    if (length) {
        // Example: with Content-Length 10 and 4 bytes so far, the result is need_more; once the
        // peer has closed, those 4 bytes become the body. Bytes past the length are dropped.
        if (*length > kMaxBodyBytes) return fail("body too long");
        // A body cut short by the server's close still counts as the whole page.
        if (rest.size() < *length && !closed) return AnswerParse{};
        answer.body = std::string(rest.substr(0, static_cast<std::size_t>(*length)));
        return done();
    }

    // With neither framing, the body runs until the close. The cap is checked before the close, so
    // an endless body fails early.
    if (rest.size() > kMaxBodyBytes) return fail("body too long");
    if (!closed) return AnswerParse{};
    answer.body = std::string(rest);
    return done();
}

}  // namespace quorvel
