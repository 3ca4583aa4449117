// Value text conversions shared by the display formatters and the views: rationals as
// decimal numbers, GPS time stamps as clock times, and date texts read with a named layout
// into a local time value and printed again with a strftime layout.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace meta {

// n and d of a rational value 'n/d' ("%d/%d"); false when the text does not hold two
// integers or the denominator is 0.
[[nodiscard]] bool read_rational(std::string_view value, int& n, int& d);

// n / d in single precision with `decimals` decimals ("0" for zero, no decimals for a whole
// number), followed by unit. A value that is no readable rational, or has a denominator of
// 0 or none, is returned unchanged and without the unit.
std::string format_rational(std::string_view value, int decimals, std::string_view unit);

// 'h,m,s' as "h:m:s" without leading zeros (a fraction of a number is dropped); a value
// without three numbers is returned unchanged.
std::string format_gps_time(std::string_view value);

// The local time of a date text: an ISO 8601 date first (unless layout is the compact
// "%04d%02d%02d"), else the text read with one of the accepted layouts; fields the text does
// not supply are 0 (month and day 1). The daylight-saving state is that of the date itself.
// -1 for a layout that is not accepted, a year of 0 or a time that cannot be represented.
std::time_t parse_time(std::string_view text, std::string_view layout);

// strftime of the local time, with "%X" always printed as "%H:%M:%S"; "" for -1.
std::string format_time(std::time_t time, std::string_view layout);

// Layouts the formatters use.
inline constexpr std::string_view exif_date_layout = "%04d:%02d:%02d %02d:%02d:%02d";
inline constexpr std::string_view display_date_time_layout = "%d/%m/%Y %X";
inline constexpr std::string_view display_date_layout = "%d/%m/%Y";

// format_time (parse_time (text, layout), display).
std::string reformat_time(std::string_view text, std::string_view layout,
                          std::string_view display);

}  // namespace meta
