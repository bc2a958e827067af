#include "watch/date_stamp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "support/sandbox.hpp"

namespace {

std::tm make_tm(int year, int month, int day, int wday, int hour, int min, int sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

struct StampCase {
    std::tm tm;
    const char* expected;
};

TEST(FormatDateStamp, LaysOutFieldsWithPadding) {
    const std::array<StampCase, 9> cases = {{
        // The stamps of the example log lines.
        {make_tm(2026, 3, 7, 6, 9, 41, 2), "Date: 2026 03 07 [March Saturday] Time: 09:41:02"},
        {make_tm(2026, 3, 7, 6, 9, 41, 34), "Date: 2026 03 07 [March Saturday] Time: 09:41:34"},
        {make_tm(2026, 3, 7, 6, 14, 5, 4), "Date: 2026 03 07 [March Saturday] Time: 14:05:04"},
        {make_tm(2026, 3, 7, 6, 14, 36, 4), "Date: 2026 03 07 [March Saturday] Time: 14:36:04"},
        {make_tm(2026, 3, 8, 0, 0, 3, 27), "Date: 2026 03 08 [March Sunday] Time: 00:03:27"},
        // Single digits everywhere, the last second of a year, and a year short of four digits.
        {make_tm(2027, 1, 4, 1, 1, 2, 3), "Date: 2027 01 04 [January Monday] Time: 01:02:03"},
        {make_tm(2026, 12, 31, 4, 23, 59, 59),
         "Date: 2026 12 31 [December Thursday] Time: 23:59:59"},
        {make_tm(999, 9, 9, 3, 0, 0, 0), "Date: 0999 09 09 [September Wednesday] Time: 00:00:00"},
        // A leap second is shown as the clock reports it.
        {make_tm(2016, 12, 31, 6, 23, 59, 60),
         "Date: 2016 12 31 [December Saturday] Time: 23:59:60"},
    }};
    for (const auto& c : cases) EXPECT_EQ(quorvel::format_date_stamp(c.tm), c.expected);
}

TEST(FormatDateStamp, EveryMonthAndWeekdayNameWithinLengthBounds) {
    const std::array<std::string, 12> months = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
    const std::array<std::string, 7> days = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
    size_t shortest = 1000, longest = 0;
    for (int m = 0; m < 12; ++m) {
        for (int d = 0; d < 7; ++d) {
            std::string stamp = quorvel::format_date_stamp(make_tm(2026, m + 1, 15, d, 12, 0, 0));
            EXPECT_NE(stamp.find("[" + months[m] + " " + days[d] + "]"), std::string::npos)
                << stamp;
            shortest = std::min(shortest, stamp.size());
            longest = std::max(longest, stamp.size());
        }
    }
    EXPECT_EQ(shortest, 44u);
    EXPECT_EQ(longest, 53u);
}

TEST(FormatDateStamp, RejectsOutOfRangeMonthOrWeekday) {
    for (auto [mon, wday] :
         std::initializer_list<std::pair<int, int>>{{12, 0}, {-1, 0}, {0, 7}, {0, -1}}) {
        std::tm t = make_tm(2026, 1, 1, 0, 0, 0, 0);
        t.tm_mon = mon;
        t.tm_wday = wday;
        EXPECT_THROW(quorvel::format_date_stamp(t), std::out_of_range) << mon << " " << wday;
    }
}

// Builds a German locale into a temporary directory (the machine may have none installed) and
// checks that the stamp stays English while strftime, which follows the locale, does not.
TEST(FormatDateStamp, IgnoresTheLocale) {
    quorvel::test::Sandbox sandbox;
    std::string build =
        "localedef -i de_DE -f UTF-8 '" + sandbox.path("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
    setenv("LOCPATH", sandbox.dir().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);

    std::tm t = make_tm(2026, 3, 8, 0, 0, 3, 27);
    char localised[64];
    std::strftime(localised, sizeof localised, "%B %A", &t);
    std::string stamp = quorvel::format_date_stamp(t);

    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_STREQ(localised, "M\xC3\xA4rz Sonntag");
    EXPECT_EQ(stamp, "Date: 2026 03 08 [March Sunday] Time: 00:03:27");
}

// The stamp follows the local zone, not UTC: under a zone 5:30 east of UTC it must equal the
// UTC time plus that offset, for some second between the two reads of the clock.
TEST(DateTimeStamp, UsesLocalTime) {
    const char* old_tz = std::getenv("TZ");
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "XYZ-05:30", 1);
    tzset();

    std::time_t before = std::time(nullptr);
    std::string stamp = quorvel::DateTimeStamp();
    std::time_t after = std::time(nullptr);

    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        std::time_t shifted = t + 5 * 3600 + 30 * 60;
        std::tm utc{};
        gmtime_r(&shifted, &utc);
        matched = stamp == quorvel::format_date_stamp(utc);
    }
    EXPECT_TRUE(matched) << stamp;
}

}  // namespace
