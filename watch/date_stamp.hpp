// The date stamp that ends every log line.
#pragma once

#include <ctime>
#include <string>

namespace quorvel {

// "Date: 2026 03 08 [March Sunday] Time: 00:03:27": English names and the 24-hour clock whatever
// the locale, so that logs read the same on every machine. Throws std::out_of_range when the
// month or weekday field lies outside its range.
std::string format_date_stamp(const std::tm& local);

// The stamp of the current local time.
std::string DateTimeStamp();

}  // namespace quorvel
