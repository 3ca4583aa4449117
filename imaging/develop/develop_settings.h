// `pix::develop_settings`: everything that says how one photograph is developed
// (raw development, style name, crop, and the HSL and RGB filters).
#pragma once

#include <string>

#include "imaging/develop/hsl_filter.h"
#include "imaging/develop/rgb_filter.h"

namespace pix {

struct develop_settings {
    bool develop_raw = false;
    std::string style;
    float crop_angle = 0.0f;  // degrees: the export turns the crop by it
    double crop_left = 0.0;   // fractions of the image
    double crop_top = 0.0;
    double crop_width = 0.0;
    double crop_height = 0.0;
    hsl_filter hsl;
    rgb_filter rgb;

    develop_settings() = default;
    develop_settings(const develop_settings& other) = default;
    develop_settings& operator=(const develop_settings& other) = default;

    // Compares everything but `style`.
    [[nodiscard]] static bool equals(const develop_settings& a, const develop_settings& b);
    // Whether the settings differ from reset ones.
    [[nodiscard]] static bool is_modified(const develop_settings& s);
};

// No crop, style "none", both filters reset; `develop_raw` is kept.
void reset_develop_settings(develop_settings& s);

// Copies `style`, then sets the destination's counterpart of the source's first
// non-zero adjustment (contrast, gamma, highlights, shadows, the saturations,
// vignetting, sharpening, soften, tint, temperature) to `value`.
void transfer_first_adjustment(develop_settings& destination, const develop_settings& source,
                               double value);

}  // namespace pix
