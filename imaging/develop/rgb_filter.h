// `pix::rgb_filter`: the tone adjustments of one set of develop settings
// (contrast, brightness, gamma, highlights, midtones, shadows, levels and curves
// per channel), which `build_bands` bakes into three per-channel lookup curves.
#pragma once

#include <vector>

#include "imaging/band.h"
#include "imaging/develop/filter_parameters.h"

namespace pix {

class rgb_filter {
  public:
    rgb_filter();
    // A filter at its reset values with the other's values assigned.
    rgb_filter(const rgb_filter& other);
    // Copies the tone values, colour balance, level records, curve points and
    // flags; never the bands, weight tables or curve tables.
    rgb_filter& operator=(const rgb_filter& other);

    void reset();
    // Recomputes the three bands' curves from the curves they hold (the identity
    // for a fresh development); the bands must already have pixel type `type`.
    // Writes the clamped level midpoints back.
    void build_bands(pixel_type type);
    // Resets the three bands to identity curves of the type.
    void set_band_types(pixel_type type);
    // Compares the tone values, colour balance, level records and curve points.
    [[nodiscard]] static bool equals(const rgb_filter& a, const rgb_filter& b);

    band red_band;
    band green_band;
    band blue_band;
    bool enable_tone = true;
    double contrast = 0.0;
    double brightness = 0.0;
    double gamma = 0.0;                    // positive brightens, negative darkens
    std::vector<float> highlight_weights;  // 256, by input brightness
    std::vector<float> midtone_weights;
    std::vector<float> shadow_weights;
    double highlights = 0.0;
    double midtones = 0.0;
    double shadows = 0.0;
    color_balance_parameters color_balance;  // carried only
    bool enable_auto_level = false;
    bool enable_level = true;
    level_parameters red_level;
    level_parameters green_level;
    level_parameters blue_level;
    level_parameters rgb_level;
    bool enable_curve = true;
    curve_parameters rgb_curve;
    curve_parameters red_curve;
    curve_parameters green_curve;
    curve_parameters blue_curve;
};

// Holds a level record's midpoint to at most its white point (stored back) and
// gives the slopes of its two segments.
struct level_slopes {
    float low = 0.0f;
    float high = 0.0f;
};
level_slopes prepare_level(level_parameters& level);

}  // namespace pix
