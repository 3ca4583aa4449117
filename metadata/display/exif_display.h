// Display texts of Exif values: names of enumerated values, decimal rationals with units,
// the photographic forms of exposure, aperture, focal length and ISO, day-first dates.
#pragma once

#include <string>
#include <string_view>

namespace meta {

// The text shown for the value of the Exif tag named key; a key without a rule, or a value
// that fits none, shows the value unchanged.
std::string format_exif_value(std::string_view key, std::string_view value);

// "1" to "8" as the orientation names ("Horizontal (normal)" ... "Rotate 270 CW"); any
// other text unchanged.
std::string exif_orientation_text(std::string_view value);

}  // namespace meta
