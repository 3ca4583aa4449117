// A moment given in local calendar fields, for tests that name files by date and time.
#pragma once

#include <ctime>

namespace osb::test {

// The local time of the given fields; daylight saving time as the calendar has it that day.
inline std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace osb::test
