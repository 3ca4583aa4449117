// The HSL filter's reset, copy and comparison, the per-pixel development and
// the RGB/HSL conversions.
#include "imaging/develop/hsl_filter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/develop/pixel_developer.h"

namespace pix {

namespace {

using range_member = hsl_parameters hsl_filter::*;

// The ten ranges, the whole image first.
constexpr std::array<range_member, 10> all_ranges{
    &hsl_filter::all_hsl,     &hsl_filter::highlights_hsl, &hsl_filter::midtones_hsl,
    &hsl_filter::shadows_hsl, &hsl_filter::red_hsl,        &hsl_filter::green_hsl,
    &hsl_filter::blue_hsl,    &hsl_filter::cyan_hsl,       &hsl_filter::magenta_hsl,
    &hsl_filter::yellow_hsl};

// Bounds covering the whole hue circle, centred at 180, with zero adjustments. Weight tables are
// left alone; the caller sets each one.
void reset_full_range(hsl_parameters& r) {
    r.low = 0.0;
    r.centre = 180.0;
    r.high = 360.0;
    r.hue = r.saturation = r.lightness = 0.0;
}

}  // namespace

hsl_filter::hsl_filter() {
    // Builds the ranges and tables through `reset`, so a new filter starts without adjustments.
    reset();
}

// Delegating first builds this filter's own tables, because the assignment below copies values
// only.
hsl_filter::hsl_filter(const hsl_filter& other) : hsl_filter() {
    *this = other;
}

void hsl_filter::reset() {
    unsharp_mask.reset();
    soften.reset();
    vignetting_filter.reset();
    enable_hue_rgbcym = enable_saturation_rgbcym = enable_lightness_rgbcym = true;
    enable_white_balance = true;
    levels_enabled = false;
    tint = temperature = 0.0;
    white_balance_cb = white_balance_cr = 0.0f;

    // The whole-image and tone ranges are not hue sectors, so each spans the full circle.
    for (hsl_parameters* r : {&all_hsl, &highlights_hsl, &midtones_hsl, &shadows_hsl}) {
        reset_full_range(*r);
    }
    all_hsl.saturation_weights = weight_table({{0, 0}, {1, 1}});
    highlights_hsl.tone_weights = highlight_weight_table();
    midtones_hsl.tone_weights = midtone_weight_table();
    shadows_hsl.tone_weights = shadow_weight_table();
    // Both tables are zero at black and white, 0.2 at lightness 0.1 and 0.9, and flat from 0.4 to
    // 0.6; the flat level is 0.8 for white balance and 0.4 for tint.
    white_balance_weights =
        weight_table({{0, 0}, {0.1, 0.2}, {0.4, 0.8}, {0.5, 0.8}, {0.6, 0.8}, {0.9, 0.2}, {1, 0}});
    tint_weights =
        weight_table({{0, 0}, {0.1, 0.2}, {0.4, 0.4}, {0.5, 0.4}, {0.6, 0.4}, {0.9, 0.2}, {1, 0}});

    // Six sectors, 60 degrees apart, share one feather and width; red's centre is given as 360.
    constexpr float feather = 30.0f;
    constexpr float width = 45.0f;
    set_colour_range(red_hsl, 360.0f, feather, width);
    set_colour_range(yellow_hsl, 60.0f, feather, width);
    set_colour_range(green_hsl, 120.0f, feather, width);
    set_colour_range(cyan_hsl, 180.0f, feather, width);
    set_colour_range(blue_hsl, 240.0f, feather, width);
    set_colour_range(magenta_hsl, 300.0f, feather, width);
}

hsl_filter& hsl_filter::operator=(const hsl_filter& other) {
    // Guards self-assignment before the member-by-member copy.
    if (this == &other) return *this;
    // Range assignment copies values and not tables, so each filter keeps the weight tables its
    // own `reset` built.
    for (range_member r : all_ranges) this->*r = other.*r;
    tint = other.tint;
    temperature = other.temperature;
    white_balance_cb = other.white_balance_cb;
    white_balance_cr = other.white_balance_cr;
    enable_hue_rgbcym = other.enable_hue_rgbcym;
    enable_saturation_rgbcym = other.enable_saturation_rgbcym;
    enable_lightness_rgbcym = other.enable_lightness_rgbcym;
    enable_white_balance = other.enable_white_balance;
    unsharp_mask = other.unsharp_mask;
    soften = other.soften;
    vignetting_filter = other.vignetting_filter;
    levels_enabled = other.levels_enabled;
    // The level slopes and the tone fields are not copied; the development processor sets them
    // before each run.
    levels = other.levels;
    return *this;
}

bool hsl_filter::equals(const hsl_filter& a, const hsl_filter& b) {
    for (range_member r : all_ranges) {
        // The first range that differs ends the comparison.
        if (!hsl_parameters::equals(a.*r, b.*r)) return false;
    }
    return a.tint == b.tint && a.temperature == b.temperature &&
           sharpen_values::equals(a.unsharp_mask, b.unsharp_mask) &&
           sharpen_values::equals(a.soften, b.soften) &&
           vignetting_parameters::equals(a.vignetting_filter, b.vignetting_filter);
}

// ---- development of one pixel

void develop_pixel(const hsl_filter& f, float red, float green, float blue, float sharpen,
                   float /*soften*/, float vignette, float& red_out, float& green_out,
                   float& blue_out) {
    // Sends a block of one pixel through the same developer as whole images; the soften argument
    // is never stored in the block.
    const pixel_developer developer(f);
    pixel_block block;
    // A count of 1, so only index 0 of each channel is read and written.
    block.count = 1;
    block.red[0] = red;
    block.green[0] = green;
    block.blue[0] = blue;
    block.sharpen[0] = sharpen;
    block.vignette[0] = vignette;
    developer.develop(block);
    red_out = block.red[0];
    green_out = block.green[0];
    blue_out = block.blue[0];
}

// ---- conversions

void rgb_to_hsl(float r, float g, float b, float& h, float& l, float& s) {
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    // Lightness is the mean of max and min; a grey pixel (max == min) gets hue and saturation 0.
    l = (max + min) / 2.0f;
    if (max == min) {
        h = s = 0.0f;
        return;
    }
    const float d = max - min;
    // For (1, 0.5, 0): max 1, min 0, l 0.5, d 1. Since l is not below 0.5, s = 1 / (2 - 1) = 1.
    s = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    // Continuing the example, red is max, so h = (0.5 - 0) / 1 = 0.5; dividing by 6 gives 0.0833,
    // which is 30 degrees.
    h /= 6.0f;
    // When red is max and blue exceeds green, h is negative: (1, 0, 0.5) gives -0.0833, wrapped to
    // 0.9167 (330 degrees).
    if (h < 0.0f) h += 1.0f;
}

void rgb_to_hsl_degrees(float r, float g, float b, float& h, float& s, float& l) {
    // The degree form takes (h, s, l) and `rgb_to_hsl` takes (h, l, s); the call passes them in
    // the right order.
    rgb_to_hsl(r, g, b, h, l, s);
    h *= 360.0f;
}

void hue_to_rgb(float p, float q, float t, float& value) {
    // Wraps t into 0..1 once, which covers offsets of up to one third from a hue in 0..1.
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    // Piecewise in t: rising from p to q below 1/6, q up to 1/2, falling back to p by 2/3, then p.
    if (6.0f * t < 1.0f)
        value = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        value = q;
    else if (3.0f * t < 2.0f)
        value = p + (q - p) * (0.6666667f - t) * 6.0f;
    else
        value = p;
}

void hsl_to_rgb(float h, float l, float s, float& r, float& g, float& b) {
    if (s == 0.0f) {
        r = g = b = l;
        return;
    }
    // For l 0.5 and s 1: q = 1 and p = 0. At hue 30/360, red t 0.4167 gives 1, green t 0.0833
    // gives 0.5, and blue t -0.25 wraps to 0.75 and gives 0, which returns (1, 0.5, 0).
    const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    hue_to_rgb(p, q, h + 0.33333334f, r);
    hue_to_rgb(p, q, h, g);
    hue_to_rgb(p, q, h - 0.33333334f, b);
}

void hsl_degrees_to_rgb(float h, float s, float l, float& r, float& g, float& b) {
    // Scales degrees to 0..1 and swaps s and l into the order `hsl_to_rgb` takes.
    hsl_to_rgb(h / 360.0f, l, s, r, g, b);
}

}  // namespace pix
