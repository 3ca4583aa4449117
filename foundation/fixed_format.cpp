/*
 * Prints a double with fixed decimals through std::to_chars into a text that grows until the
 * digits fit, and narrows a double to float so that finite values past float's range become a
 * signed infinity.
 */
#include "foundation/fixed_format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace osb {

std::string fixed_decimals(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    // A finite double has at most 309 digits before the point.
    std::string out(static_cast<size_t>(decimals) + 320, '\0');
    for (;;) {
        auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value,
                                       std::chars_format::fixed, decimals);
        if (ec == std::errc{}) {
            out.resize(static_cast<size_t>(end - out.data()));
            return out;
        }
        // Each failed try doubles the room and tries again.
        out.resize(out.size() * 2);
    }
}

float to_single(double value) {
    constexpr double max = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Handled before the cast, since converting a finite double outside float's range to float is
    // undefined in C++.
    if (std::isfinite(value) && std::fabs(value) > max) return value > 0 ? inf : -inf;
    return static_cast<float>(value);
}

}  // namespace osb
