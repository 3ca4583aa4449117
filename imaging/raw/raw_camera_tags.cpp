// The texts of a raw file's camera numbers as Exif tag values.
#include "imaging/raw/raw_camera_tags.h"

#include <cmath>

namespace pix {

namespace {

bool usable(float v) {
    return std::isfinite(v) && v > 0.0f && v < 1e6f;
}

std::string number(long long v) {
    return std::to_string(v);
}

// Tenths: "n/1" when whole, else "n/10".
std::string tenths(double v) {
    const long long t = std::llround(v * 10.0);
    return t % 10 == 0 ? number(t / 10) + "/1" : number(t) + "/10";
}

}  // namespace

std::string raw_f_number_text(float aperture) {
    return usable(aperture) ? tenths(aperture) : std::string();
}

std::string raw_exposure_time_text(float seconds) {
    if (!usable(seconds)) return {};
    if (seconds < 1.0f) {
        // A reciprocal of a whole number (1/250, 1/3) as such, else tenths (0.3, 0.8).
        const double reciprocal = 1.0 / seconds;
        const double whole = std::round(reciprocal);
        if (std::fabs(reciprocal - whole) <= 0.05 * reciprocal) {
            return "1/" + number(static_cast<long long>(whole)) + "sec";
        }
    }
    return tenths(seconds) + "sec";
}

std::string raw_focal_length_text(float millimetres) {
    return usable(millimetres) ? number(static_cast<long long>(millimetres)) + "/1" : std::string();
}

std::string raw_iso_text(float iso) {
    return usable(iso) ? number(std::llround(iso)) : std::string();
}

}  // namespace pix
