/*
 * Reads an Exif rational with read_rational and formats it, dividing in 64 bits: "50/1" gives
 * "50mm", "28/10" gives "f/2.8" and "8/1" gives "f/8"; an unreadable value gives nothing.
 */
#include "metadata/display/camera_text.h"

#include <cstdint>

#include "foundation/fixed_format.h"
#include "metadata/display/value_text.h"

namespace meta {

std::optional<std::string> focal_length_text(std::string_view value)
{
    int n = 0, d = 0;
    if (!read_rational(value, n, d))
        return std::nullopt;
    return std::to_string(static_cast<std::int64_t>(n) / d) + "mm";
}

std::optional<std::string> f_number_text(std::string_view value)
{
    int n = 0, d = 0;
    if (!read_rational(value, n, d))
        return std::nullopt;
    const std::int64_t n64 = n, d64 = d;
    if (n64 % d64 != 0)
        return "f/" + osb::fixed_decimals(static_cast<float>(n) / static_cast<float>(d), 1);
    return "f/" + std::to_string(n64 / d64);
}

}  // namespace meta
