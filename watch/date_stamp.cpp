/*
 * Formats a broken-down local time into the log's fixed stamp with English month and weekday
 * names, and stamps the current moment by converting time() through localtime_r.
 */
#include "watch/date_stamp.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace quorvel {
namespace {

// Spelt out here rather than taken from strftime, which would follow the user's locale.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

}  // namespace

std::string format_date_stamp(const std::tm& local) {
    // Checked because both fields index the name tables directly; the other fields are printed as
    // they are.
    if (local.tm_mon < 0 || local.tm_mon >= 12 || local.tm_wday < 0 || local.tm_wday >= 7)
        throw std::out_of_range("date stamp: month or weekday out of range");
    char buf[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; snprintf cuts the text at the
    // buffer's end rather than writing past it.
    std::snprintf(buf, sizeof buf, "Date: %04lld %02d %02d [%s %s] Time: %02d:%02d:%02d",
                  local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday, kMonths[local.tm_mon],
                  kDays[local.tm_wday], local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string DateTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) throw std::runtime_error("Invalid date/time");
    return format_date_stamp(local);
}

}  // namespace quorvel
