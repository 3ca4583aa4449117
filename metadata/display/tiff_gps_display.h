// Display texts of the values of the first TIFF directory (group "tiff") and of the GPS
// directory (group "gps").
#pragma once

#include <string>
#include <string_view>

namespace meta {

// The text shown for the value of the TIFF tag named key; unchanged when no rule fits.
std::string format_tiff_value(std::string_view key, std::string_view value);

// The text shown for the value of the GPS tag named key; unchanged when no rule fits.
std::string format_gps_value(std::string_view key, std::string_view value);

// Degrees, minutes and seconds as `48° 51' 29.70"` (the seconds without decimals when
// they are whole; no sign, the hemisphere is the reference tag's); a value that holds no
// position is shown unchanged.
std::string format_gps_coordinate(std::string_view value);

}  // namespace meta
