// Reading of GPS position texts ("48,51,29.7" as the readers write them, "48,51.495N" as
// XMP writes them): degrees, minutes and seconds with every fraction carried downwards.
#pragma once

#include <optional>
#include <string_view>

namespace meta {

struct gps_dms {
    unsigned degrees = 0;
    unsigned minutes = 0;
    double seconds = 0;
    char letter = 0;  // a hemisphere letter N, S, E or W right after the numbers, else 0
};

// One to three numbers joined by ",": degrees, minutes, seconds. Signs are dropped, a
// fraction of the degrees or minutes is carried into the minutes and seconds, and seconds
// or minutes of 60 and more into the unit above. Nothing for a text without a number or
// with a number beyond any angle.
[[nodiscard]] std::optional<gps_dms> read_gps_dms(std::string_view value);

}  // namespace meta
