// Our reader of ISO 8601 dates as XMP writes them ("2013", "2013-05", "2013-05-17",
// "2013-05-17T10:20", "2013-05-17T10:20:30.25+02:00", or a time alone as "T10:20:30Z").
// Numbers are read digit by digit, independent of the locale.
#pragma once

#include <string_view>

namespace meta {

struct iso_date_time {
    int year = 0;
    int month = 1;  // 1-12; 1 when the text gives no month
    int day = 1;    // 1-31; 1 when the text gives no day
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    bool has_date = false;
    bool has_time = false;
    bool has_time_zone = false;
    int zone_sign = 0;  // +1 east of UTC, -1 west, 0 for "Z"
    int zone_hour = 0;
    int zone_minute = 0;
};

// False (out untouched) for a text that is not such a date, out-of-range fields included
// ("2013-13-45", "2013:05:17 10:20:30", "17/05/2013").
[[nodiscard]] bool parse_iso8601(std::string_view text, iso_date_time& out);

}  // namespace meta
