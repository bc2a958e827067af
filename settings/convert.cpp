/*
 * Converts between the settings file's text forms and 32-bit integers and truth values. StrToInt
 * reads an optional sign and base prefix, then adds up digits in 64 bits against a limit that is
 * one larger for negatives. StrToBool first tries a decimal reading, where the digits alone decide
 * whether the value is zero, and only then the words true and false.
 */
#include "settings/convert.hpp"

#include <stdexcept>

#include "settings/ascii.hpp"

namespace quorvel {

using namespace settings_ascii;

namespace {

// Gives the value of a hexadecimal digit in either case, and -1 for anything else. StrToInt
// refuses any digit at or above its base, so "A" is refused in decimal.
int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether `text` reads as a decimal number, and if so whether it is zero. The digits decide,
// not a floating-point value: "1e-999" is not zero, though it would underflow to 0.
bool read_decimal(const std::string& text, bool& is_zero) {
    size_t i = 0, n = text.size();
    while (i < n && is_blank(text[i])) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    is_zero = true;
    auto take_digits = [&] {
        for (; i < n && is_digit(text[i]); ++i, ++digits)
            if (text[i] != '0') is_zero = false;
    };
    take_digits();
    if (i < n && text[i] == '.') {
        ++i;
        take_digits();
    }
    // A sign or a point alone, as in "-.", has no digits and is not a number.
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t start = i;
        while (i < n && is_digit(text[i])) ++i;
        // An "e" with no exponent digits, as in "1e" or "1e+", makes the text not a number.
        if (i == start) return false;
    }
    // Trailing blanks or any other text after the number make it not a number, so StrToBool goes
    // on to the words.
    return i == n;
}

}  // namespace

std::string IntToStr(int32_t value) {
    return std::to_string(value);
}

int32_t StrToInt(const std::string& text) {
    auto invalid = [&]() { return std::runtime_error("\"" + text + "\" is an invalid integer"); };
    size_t i = 0, n = text.size();
    while (i < n && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && text[i] == '%') {
        base = 2;
        ++i;
    } else if (i < n && text[i] == '&') {
        base = 8;
        ++i;
    }
    // Empty text, only blanks, a bare sign and a bare prefix such as "$" or "0x" are all invalid.
    if (i == n) throw invalid();
    // For "-2147483648" the digits reach 2147483648, which equals the negative limit and passes.
    // "2147483648" without a sign is over INT32_MAX and throws.
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : INT32_MAX;
    int64_t value = 0;
    for (; i < n; ++i) {
        int digit = digit_value(text[i]);
        if (digit < 0 || digit >= base) throw invalid();
        value = value * base + digit;
        // Checked after each digit, so the 64-bit sum never gets past one digit beyond the limit
        // before the throw.
        if (value > limit) throw invalid();
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::string BoolToStr(bool value) {
    return value ? "-1" : "0";
}

bool StrToBool(const std::string& text) {
    bool is_zero = false;
    if (read_decimal(text, is_zero)) return !is_zero;
    if (same_name(text, "true")) return true;
    if (same_name(text, "false")) return false;
    throw std::runtime_error("\"" + text + "\" is not a valid boolean.");
}

}  // namespace quorvel
