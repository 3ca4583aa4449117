// Writing a raw file's camera values as Exif tag texts.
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

std::vector<raw_tag_text> raw_camera_tag_texts(const raw_camera_values& c) {
    std::vector<raw_tag_text> tags;
    const auto add = [&tags](const char* id, const char* key, std::string value, const char* type,
                             bool second = false) {
        if (!value.empty()) tags.push_back({id, key, std::move(value), type, second});
    };
    add("0xa002", "PixelXDimension", number(c.width), "SHORT");
    add("0xa003", "PixelYDimension", number(c.height), "SHORT");
    add("0x132", "DateTimeOriginal", c.capture_time, "ASCII", true);
    add("0x10f", "Make", c.make, "ASCII");
    add("0x110", "Model", c.model, "ASCII");
    add("0x829d", "FNumber", raw_f_number_text(c.aperture), "RATIONAL");
    add("0x829a", "ExposureTime", raw_exposure_time_text(c.shutter), "RATIONAL");
    add("0x8827", "ISOSpeedRatings", usable(c.iso) ? number(std::llround(c.iso)) : std::string(),
        "SHORT");
    add("0x920a", "FocalLength", raw_focal_length_text(c.focal_length), "RATIONAL");
    return tags;
}

}  // namespace pix
