// `pix::hsl_filter`: the colour adjustments of one set of develop settings (hue,
// saturation and lightness by whole image, tone range and colour sector, colour
// temperature and tint, levels by lightness, sharpening and vignetting), and
// `develop_pixel`, which applies them to one pixel.
#pragma once

#include <vector>

#include "imaging/develop/filter_parameters.h"

namespace pix {

class hsl_filter {
  public:
    hsl_filter();
    // A filter at its reset values with the other's values assigned (tables are
    // rebuilt, not copied).
    hsl_filter(const hsl_filter& other);
    // Copies the values of the ranges, temperature, tint, white-balance shifts,
    // enable flags, sharpening, soften, vignetting and levels; never the tables,
    // the tone copies or the level slopes.
    hsl_filter& operator=(const hsl_filter& other);

    // Back to no adjustment: rebuilds the ranges and their weight tables.
    void reset();
    // Compares the adjustments of the ten ranges, tint, temperature, sharpening,
    // soften and vignetting; flags, levels and colour bounds are not compared.
    [[nodiscard]] static bool equals(const hsl_filter& a, const hsl_filter& b);

    bool levels_enabled = false;
    level_parameters levels;
    // Set by the development processor before each run.
    float level_slope_high = 0.0f;
    float level_slope_low = 0.0f;
    bool tone_enabled = false;
    double gamma = 0.0;
    double highlights = 0.0;
    double shadows = 0.0;
    double contrast = 0.0;

    bool enable_hue_rgbcym = true;
    bool enable_saturation_rgbcym = true;
    bool enable_lightness_rgbcym = true;
    hsl_parameters all_hsl;
    hsl_parameters highlights_hsl;
    hsl_parameters midtones_hsl;
    hsl_parameters shadows_hsl;
    hsl_parameters red_hsl;
    hsl_parameters green_hsl;
    hsl_parameters blue_hsl;
    hsl_parameters cyan_hsl;
    hsl_parameters magenta_hsl;
    hsl_parameters yellow_hsl;
    bool enable_white_balance = true;  // carried only; development does not consult it
    double tint = 0.0;                 // -150..150
    double temperature = 0.0;          // kelvin, 2000..10000; 0: none
    float white_balance_cb = 0.0f;     // set by the development processor
    float white_balance_cr = 0.0f;
    unsharp_mask_parameters unsharp_mask;
    soften_parameters soften;
    vignetting_parameters vignetting_filter;
    std::vector<float> white_balance_weights;  // 256, by lightness
    std::vector<float> tint_weights;           // 256, by lightness
};

// Develops one pixel (channels normally 0..1) with the filter, whose level
// slopes and tone copies the development processor has set. `sharpen` and
// `vignette` are the work-image values 0..1 at the pixel; `soften` is not used.
void develop_pixel(const hsl_filter& filter, float red, float green, float blue, float sharpen,
                   float soften, float vignette, float& red_out, float& green_out, float& blue_out);

// The standard conversions (hue 0..1, or degrees where named).
void rgb_to_hsl(float r, float g, float b, float& h, float& l, float& s);
void rgb_to_hsl_degrees(float r, float g, float b, float& h, float& s, float& l);
void hsl_to_rgb(float h, float l, float s, float& r, float& g, float& b);
void hsl_degrees_to_rgb(float h, float s, float l, float& r, float& g, float& b);
void hue_to_rgb(float p, float q, float t, float& value);

}  // namespace pix
