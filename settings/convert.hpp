// The value forms of the settings file: whole numbers as decimal text, truth values as "-1"/"0".
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

std::string IntToStr(int32_t value);

// Leading blanks or tabs, a sign, then decimal digits, or hexadecimal after "$", "x" or "0x",
// binary after "%", octal after "&". The sign goes before the prefix ("-$10" is -16), and the
// value itself must fit in 32 signed bits in every base: "$FFFFFFFF" is too big, not -1.
// Throws ""<text>" is an invalid integer".
int32_t StrToInt(const std::string& text);

std::string BoolToStr(bool value);

// A decimal number (fraction and exponent allowed, "." as the point whatever the locale) is
// false when zero; else "true" or "false" in any letter case.
// Throws ""<text>" is not a valid boolean.".
bool StrToBool(const std::string& text);

}  // namespace quorvel
