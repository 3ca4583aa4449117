// The photographic forms of focal length and f-number that the Exif formatter and the
// camera getters of the views share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meta {

// "%dmm" of n / d truncated; nothing for a value that is no rational with a denominator.
[[nodiscard]] std::optional<std::string> focal_length_text(std::string_view value);

// "f/%.1f" of n / d, or "f/%d" when d divides n; nothing as above.
[[nodiscard]] std::optional<std::string> f_number_text(std::string_view value);

}  // namespace meta
