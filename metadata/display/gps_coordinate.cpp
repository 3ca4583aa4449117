/*
 * Splits a GPS text into whole degrees, whole minutes and fractional seconds by summing every part
 * as seconds and dividing again, then picks up a hemisphere letter after the numbers.
 */
#include "metadata/display/gps_coordinate.h"

#include <array>
#include <cmath>

#include "metadata/number_scan.h"

namespace meta {

std::optional<gps_dms> read_gps_dms(std::string_view value)
{
    std::array<double, 3> v{};
    std::size_t end = 0;
    const int n = scan_numbers(value, "%f,%f,%f", v, &end);
    if (n == 0)
        return std::nullopt;
    // Whole numbers stay exact through the sum, so 48,51,24 splits back into 48, 51, 24.
    const double total = (std::fabs(v[0]) * 60 + std::fabs(v[1])) * 60 + std::fabs(v[2]);
    // The negated test also rejects a NaN total; 1e9 seconds is far beyond any angle.
    if (!(total < 1e9))
        return std::nullopt;
    gps_dms out;
    out.degrees = static_cast<unsigned>(std::floor(total / 3600));
    const double rest = total - out.degrees * 3600.0;
    out.minutes = static_cast<unsigned>(std::floor(rest / 60));
    out.seconds = rest - out.minutes * 60.0;
    if (out.minutes >= 60) {  // rounding at the edge of a degree
        out.minutes -= 60;
        ++out.degrees;
    }
    if (out.seconds < 0)
        out.seconds = 0;
    // end is where the scan stopped; spaces are skipped, so "48,51.495 N" still gives N, while any
    // other character leaves letter 0.
    while (end < value.size() && value[end] == ' ')
        ++end;
    if (end < value.size()) {
        const char c = value[end];
        if (c == 'N' || c == 'S' || c == 'E' || c == 'W')
            out.letter = c;
    }
    return out;
}

}  // namespace meta
