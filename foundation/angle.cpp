/*
 * angular_distance keeps a signed decimal value alongside an unsigned degree, minute and second
 * split. Each setter fills both from its input. to_string prints the split with a degree sign,
 * minute and second marks, and the hemisphere letter.
 */
#include "foundation/angle.h"

#include <cmath>
#include <limits>

#include "foundation/fixed_format.h"

namespace osb {

namespace {

// The whole part of a magnitude; 0 for one that is not finite or does not fit.
unsigned whole(double magnitude) {
    // The negated test also rejects NaN. 4294967296 is 2^32, one past the largest 32-bit whole
    // part.
    if (!(magnitude >= 0 && magnitude < 4294967296.0)) return 0;
    return static_cast<unsigned>(magnitude);
}

}  // namespace

bool is_negative(hemisphere kind) {
    return kind == hemisphere::west || kind == hemisphere::south || kind == hemisphere::minus;
}

std::string_view hemisphere_letter(hemisphere kind) {
    switch (kind) {
        case hemisphere::west:
            return "W";
        case hemisphere::east:
            return "E";
        case hemisphere::north:
            return "N";
        case hemisphere::south:
            return "S";
        case hemisphere::plus:
            return "+";
        case hemisphere::minus:
            return "-";
    }
    // A value outside the enumerators gives an empty letter.
    return "";
}

double angular_distance::degrees_from_minutes(unsigned degrees, double minutes) {
    return degrees + minutes / 60;
}

double angular_distance::to_decimal(unsigned degrees, unsigned minutes, double seconds,
                                    hemisphere kind) {
    // Example: 12°30'36" gives (0.6 + 30) / 60 + 12 = 12.51, negated for west, south or minus.
    double d = (seconds / 60 + minutes) / 60 + degrees;
    return is_negative(kind) ? -d : d;
}

void angular_distance::split_magnitude(double magnitude) {
    degrees_ = whole(magnitude);
    // Degrees of 0 are still a real split when the magnitude lies in [0, 1).
    if (degrees_ == 0 && !(magnitude >= 0 && magnitude < 1)) {
        // Not finite, or too large for whole degrees: no meaningful split.
        minutes_ = 0;
        seconds_ = 0;
        return;
    }
    // Example: 12.51 gives m = 0.51 × 60 = 30.6, so 30 minutes and about 36 seconds.
    double m = (magnitude - degrees_) * 60;
    minutes_ = whole(std::floor(m));
    seconds_ = (m - minutes_) * 60;
}

void angular_distance::set_decimal(double value) {
    decimal_ = value;
    // The split holds only the magnitude; the sign stays in decimal_.
    split_magnitude(std::fabs(value));
}

void angular_distance::set_magnitude(double magnitude, hemisphere kind) {
    double m = std::fabs(magnitude);
    // The magnitude's own sign is dropped, and the hemisphere alone decides the sign.
    decimal_ = is_negative(kind) ? -m : m;
    split_magnitude(m);
}

void angular_distance::set_dms(unsigned degrees, unsigned minutes, double seconds,
                               hemisphere kind) {
    degrees_ = degrees;
    minutes_ = minutes;
    seconds_ = seconds;
    decimal_ = to_decimal(degrees, minutes, seconds, kind);
}

void angular_distance::set_degrees_minutes(unsigned degrees, double decimal_minutes,
                                           hemisphere kind) {
    double m = std::fabs(decimal_minutes);
    degrees_ = degrees;
    minutes_ = whole(m);
    // Infinite or NaN minutes leave 0 minutes and 0 seconds.
    seconds_ = std::isfinite(m) ? (m - minutes_) * 60 : 0;
    decimal_ = to_decimal(degrees_, minutes_, seconds_, kind);
}

std::string angular_distance::to_string(std::string_view separator) const {
    unsigned degrees = degrees_;
    unsigned minutes = minutes_;
    // Whole seconds print without decimals.
    const bool fraction = seconds_ != std::trunc(seconds_);
    std::string seconds = fixed_decimals(seconds_, fraction ? 2 : 0);
    // The seconds_ < 60 test keeps a stored value of 60 or more as it stands. A carry at 59
    // minutes also rolls into the degrees.
    if (fraction && seconds_ < 60 && seconds == "60.00") {
        // 59.995 and above print as the next whole minute.
        seconds = "0.00";
        if (++minutes == 60) {
            minutes = 0;
            ++degrees;
        }
    }
    std::string out = std::to_string(degrees);
    out += "\xC2\xB0";  // degree sign
    out += separator;
    out += std::to_string(minutes);
    out += '\'';
    out += separator;
    out += seconds;
    out += '"';
    out += separator;
    out += hemisphere_letter(kind());
    return out;
}

}  // namespace osb
