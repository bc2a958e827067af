/*
 * Tests the conversions between settings text and int32 or bool values, each against a table of
 * cases. Integer text may carry blanks ahead, a sign, and a base prefix ($, x or 0x for hex, % for
 * binary, & for octal), and must fit int32 with nothing after the digits. Booleans are written as
 * -1 and 0 and read from any decimal number, where zero is false, or from the words true and
 * false. Each rejected text must make the call fail with a message that quotes the text.
 */
#include "settings/convert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/errors.hpp"

namespace quorvel {
namespace {

// Both ends of int32 are covered, so INT32_MIN, whose magnitude has no int32 form, must still come
// out as a minus sign and ten digits.
TEST(IntToStr, WritesPlainDecimal) {
    struct Case {
        int32_t value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{30, "30"}, Case{-7, "-7"}, Case{99999, "99999"},
                          Case{INT32_MAX, "2147483647"}, Case{INT32_MIN, "-2147483648"}})
        EXPECT_EQ(IntToStr(c.value), c.text);
}

// nullopt: the text is no whole number.
struct IntCase {
    const char* text;
    std::optional<int32_t> value;
};

// Worked values: "$10" is 1*16 = 16, "%101" is 4+1 = 5, "&17" is 8+7 = 15. The sign comes before
// the prefix ("-$10" gives -16), never after it ("$-10" fails). Hex text is range-checked as
// signed, so "$FFFFFFFF" fails rather than wrapping to -1, while "-$80000000" reaches INT32_MIN.
// Blanks and tabs ahead are skipped, but a leading newline or any trailing blank is not.
TEST(StrToInt, ReadsEveryFormAndRejectsTheRest) {
    const IntCase cases[] = {
        {"30", 30},
        {"-5", -5},
        {"+5", 5},
        {"007", 7},
        {"  \t 42", 42},
        {"$10", 16},
        {"$ff", 255},
        {"xFF", 255},
        {"XfF", 255},
        {"0x1A", 26},
        {"0X1a", 26},
        {"%101", 5},
        {"&17", 15},
        {"-$10", -16},
        {"+0x10", 16},
        {"-%11", -3},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"-$80000000", INT32_MIN},
        {"00000000000000000000000001", 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"%", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"- 5", std::nullopt},
        {"$-10", std::nullopt},
        {"--5", std::nullopt},
        {"%102", std::nullopt},
        {"&8", std::nullopt},
        {"12a", std::nullopt},
        {"$G", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\n5", std::nullopt},
        {"h10", std::nullopt},
        {"word", std::nullopt},
    };
    for (const IntCase& c : cases) {
        // One EXPECT serves every row, so the trace names the text of the row that failed.
        SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
        if (c.value) {
            EXPECT_EQ(StrToInt(c.text), *c.value);
        } else {
            // The expected message quotes the input exactly as given, blanks included.
            EXPECT_TRUE(test::fails_with([&] { StrToInt(c.text); },
                                         std::string("\"") + c.text + "\" is an invalid integer"));
        }
    }
}

// True is written as -1, not 1; reading it back still gives true because StrToBool takes any
// nonzero number as true.
TEST(BoolToStr, WritesMinusOneAndZero) {
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false), "0");
}

struct BoolCase {
    const char* text;
    std::optional<bool> value;
};

// Numbers are read as decimal reals: zero in any spelling ("-0", "0.0", ".0", "0e5") is false, and
// any other value is true, even "1e-999", so a tiny value is not rounded down to false. The words
// match in any letter case but take no blanks around them, whereas numbers may have blanks ahead.
// Hex, "$", inf and nan are all rejected.
TEST(StrToBool, ReadsNumbersAndWordsAndRejectsTheRest) {
    const BoolCase cases[] = {
        {"-1", true},
        {"0", false},
        {"1", true},
        {"2", true},
        {"+0", false},
        {"-0", false},
        {"000", false},
        {"0.0", false},
        {".0", false},
        {"0.", false},
        {"0.5", true},
        {".5", true},
        {"0e5", false},
        {"1e-999", true},
        {"1E+3", true},
        {"-2.5e-3", true},
        {"  \t1", true},
        {"  0", false},
        {"true", true},
        {"TRUE", true},
        {"True", true},
        {"false", false},
        {"False", false},
        {"FaLsE", false},
        {"", std::nullopt},
        {"yes", std::nullopt},
        {"no", std::nullopt},
        {"t", std::nullopt},
        {"truee", std::nullopt},
        {" true", std::nullopt},
        {"true ", std::nullopt},
        {"1 ", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e5", std::nullopt},
        {"0,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"$1", std::nullopt},
        {"0x1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
        if (c.value) {
            EXPECT_EQ(StrToBool(c.text), *c.value);
        } else {
            // This message differs from the integer one: it reads "not a valid boolean" and ends
            // with a full stop.
            EXPECT_TRUE(
                test::fails_with([&] { StrToBool(c.text); },
                                 std::string("\"") + c.text + "\" is not a valid boolean."));
        }
    }
}

}  // namespace
}  // namespace quorvel
