// Character helpers for settings text: names and values are 8-bit texts in no known character
// set, so only the ASCII letters fold and only ASCII digits count.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::settings_ascii {

inline char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the letter case of A to Z.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace quorvel::settings_ascii
