// Fuzzes the chunked-body decoder, whole and resumed from a prefix's cursor.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "watch/http_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Every input is decoded twice, with closed false and then true, so the cuts below are
    // compared with both readings of the whole input.
    for (bool closed : {false, true}) {
        ChunkedParse whole = decode_chunked(bytes, closed);
        // A complete decode must keep its body within kMaxBodyBytes and never report more bytes
        // consumed than it was given.
        if (whole.status == ParseStatus::complete &&
            (whole.body.size() > kMaxBodyBytes || whole.consumed > size))
            std::abort();
        // The input is cut at a third, a half and three quarters. When the prefix, decoded as
        // still open, asks for more, resuming the whole input from its cursor must give the same
        // status and body as decoding it whole.
        for (size_t cut : {size / 3, size / 2, size - size / 4}) {
            ChunkedParse prefix = decode_chunked(bytes.substr(0, cut), false);
            if (prefix.status != ParseStatus::need_more) continue;
            ChunkedParse resumed = decode_chunked(bytes, closed, prefix.resume);
            if (resumed.status != whole.status || resumed.body != whole.body) std::abort();
        }
    }
    return 0;
}
