// Fuzzes the answer parser; also checks that resuming from a prefix's cursor changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "watch/http_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Each input is parsed with closed false and then true, and each reading is checked
    // separately.
    for (bool closed : {false, true}) {
        AnswerParse whole = parse_answer(bytes, closed);
        // A complete answer must never carry a body larger than kMaxBodyBytes.
        if (whole.status == ParseStatus::complete && whole.answer.body.size() > kMaxBodyBytes)
            std::abort();
        // There is only one cut, at half the input. When that prefix asks for more, resuming from
        // its cursor must match the whole parse in status and body.
        AnswerParse prefix = parse_answer(bytes.substr(0, size / 2), false);
        if (prefix.status != ParseStatus::need_more) continue;
        AnswerParse resumed = parse_answer(bytes, closed, prefix.resume);
        if (resumed.status != whole.status || resumed.answer.body != whole.answer.body)
            std::abort();
    }
    return 0;
}
