// The HSL filter's reset, copy and comparison, the per-pixel development and
// the RGB/HSL conversions.
#include "imaging/develop/hsl_filter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pix {

namespace {

using range_member = hsl_parameters hsl_filter::*;

// The ten ranges, the whole image first.
constexpr std::array<range_member, 10> all_ranges{
    &hsl_filter::all_hsl,     &hsl_filter::highlights_hsl, &hsl_filter::midtones_hsl,
    &hsl_filter::shadows_hsl, &hsl_filter::red_hsl,        &hsl_filter::green_hsl,
    &hsl_filter::blue_hsl,    &hsl_filter::cyan_hsl,       &hsl_filter::magenta_hsl,
    &hsl_filter::yellow_hsl};

void reset_full_range(hsl_parameters& r) {
    r.low = 0.0;
    r.centre = 180.0;
    r.high = 360.0;
    r.hue = r.saturation = r.lightness = 0.0;
}

}  // namespace

hsl_filter::hsl_filter() {
    reset();
}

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

    for (hsl_parameters* r : {&all_hsl, &highlights_hsl, &midtones_hsl, &shadows_hsl}) {
        reset_full_range(*r);
    }
    all_hsl.saturation_weights = weight_table({{0, 0}, {1, 1}});
    highlights_hsl.tone_weights = highlight_weight_table();
    midtones_hsl.tone_weights = midtone_weight_table();
    shadows_hsl.tone_weights = shadow_weight_table();
    white_balance_weights =
        weight_table({{0, 0}, {0.1, 0.2}, {0.4, 0.8}, {0.5, 0.8}, {0.6, 0.8}, {0.9, 0.2}, {1, 0}});
    tint_weights =
        weight_table({{0, 0}, {0.1, 0.2}, {0.4, 0.4}, {0.5, 0.4}, {0.6, 0.4}, {0.9, 0.2}, {1, 0}});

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
    if (this == &other) return *this;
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
    levels = other.levels;
    return *this;
}

bool hsl_filter::equals(const hsl_filter& a, const hsl_filter& b) {
    for (range_member r : all_ranges) {
        if (!hsl_parameters::equals(a.*r, b.*r)) return false;
    }
    return a.tint == b.tint && a.temperature == b.temperature &&
           sharpen_values::equals(a.unsharp_mask, b.unsharp_mask) &&
           sharpen_values::equals(a.soften, b.soften) &&
           vignetting_parameters::equals(a.vignetting_filter, b.vignetting_filter);
}

// ---- development of one pixel

namespace {

// trunc(v x 255) as an index into a 256-entry table, held to 0..255 (NaN gives 0).
std::size_t table_index(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::size_t>(scaled);
}

// Brings a hue in degrees into 0..360 (an infinite or NaN hue gives 0).
float wrap_hue(float h) {
    if (!std::isfinite(h)) return 0.0f;
    if (h < -3600.0f || h > 3600.0f) h = std::fmod(h, 360.0f);
    while (h < 0.0f) h += 360.0f;
    while (h > 360.0f) h -= 360.0f;
    return h;
}

// The first colour range that holds hue `h`, in the order red, yellow, green,
// cyan, blue, magenta; null when none does.
const hsl_parameters* colour_range_of(const hsl_filter& f, float h) {
    const auto within = [h](const hsl_parameters& r) { return r.low <= h && h < r.high; };
    const auto wrapping = [h, &within](const hsl_parameters& r) {
        return within(r) || (r.low > r.high && r.low <= h && h < 360.0f) ||
               (h >= 0.0f && h < r.high);
    };
    const hsl_parameters& red = f.red_hsl;
    if ((h >= red.low && h < 360.0f) || (h >= 0.0f && h < red.high)) return &red;
    if (wrapping(f.yellow_hsl)) return &f.yellow_hsl;
    if (within(f.green_hsl)) return &f.green_hsl;
    if (within(f.cyan_hsl)) return &f.cyan_hsl;
    if (within(f.blue_hsl)) return &f.blue_hsl;
    if (wrapping(f.magenta_hsl)) return &f.magenta_hsl;
    return nullptr;
}

float weight_at(const std::vector<float>& table, std::size_t i) {
    return table.empty() ? 0.0f : table[std::min(i, table.size() - 1)];
}

}  // namespace

void develop_pixel(const hsl_filter& f, float red, float green, float blue, float sharpen,
                   float /*soften*/, float vignette, float& red_out, float& green_out,
                   float& blue_out) {
    // 1. RGB to HSL.
    const float max = std::max({red, green, blue});
    const float min = std::min({red, green, blue});
    const float L = (max + min) * 0.5f;
    float S = 0.0f;
    float H = 0.0f;
    if (max != min) {
        const float d = max - min;
        S = L > 0.5f ? d / (2.0f - 2.0f * L) : d / (2.0f * L);
        if (d > 0.0f) {
            if (max == red && red != green) H = (green - blue) / d;
            if (max == green && green != blue) H += (blue - red) / d + 2.0f;
            if (max == blue && blue != red) H += (red - green) / d + 4.0f;
        }
        H = wrap_hue(H * 60.0f);
    }

    // 2. Table indices.
    const std::size_t iS = table_index(S);
    const std::size_t iL = table_index(L);
    const float ws = weight_at(f.all_hsl.saturation_weights, iS);
    float H2 = H;
    float S2 = S;
    float L2 = L;

    // 3. The whole image.
    const hsl_parameters& all = f.all_hsl;
    if (f.enable_hue_rgbcym && all.hue != 0.0) H2 = all.hue + H;
    if (f.enable_lightness_rgbcym && all.lightness != 0.0) L2 = all.lightness * 0.01f + L;

    // 4. Tone ranges.
    for (const hsl_parameters* r : {&f.highlights_hsl, &f.shadows_hsl, &f.midtones_hsl}) {
        const float w = weight_at(r->tone_weights, iL);
        if (f.enable_hue_rgbcym && r->hue != 0.0) H2 += r->hue * w;
        if (f.enable_saturation_rgbcym && r->saturation != 0.0) {
            S2 += r->saturation * (w * ws * S) * 0.01f;
        }
    }

    // 5. The colour range of the unshifted hue.
    if (const hsl_parameters* r = colour_range_of(f, H)) {
        const double offset = H >= r->low ? H - r->low : H + 360.0 - r->low;
        const float w =
            offset >= 0.0 ? weight_at(r->hue_weights, static_cast<std::size_t>(offset)) : 0.0f;
        if (f.enable_saturation_rgbcym && r->saturation != 0.0) {
            S2 += r->saturation * (w * ws) * 0.01f;
        }
    }

    // 6. Saturation of the whole image.
    if (f.enable_saturation_rgbcym && all.saturation != 0.0) {
        S2 = clamp_unit(S2);
        S2 = clamp_unit(ws * all.saturation * 0.01f + S2);
    }

    // 7. HSL back to RGB.
    H2 = wrap_hue(H2);
    S2 = clamp_unit(S2);
    L2 = clamp_unit(L2);
    float c[3];
    if (H2 < 120.0f) {
        c[0] = (120.0f - H2) / 60.0f;
        c[1] = H2 / 60.0f;
        c[2] = 0.0f;
    } else if (H2 < 240.0f) {
        c[0] = 0.0f;
        c[1] = (240.0f - H2) / 60.0f;
        c[2] = (H2 - 120.0f) / 60.0f;
    } else {
        c[0] = (H2 - 240.0f) / 60.0f;
        c[1] = 0.0f;
        c[2] = (360.0f - H2) / 60.0f;
    }
    float rgb[3];
    for (int i = 0; i < 3; ++i) {
        const float t = std::min(c[i], 1.0f) * 2.0f * S2 + (1.0f - S2);
        rgb[i] = L2 < 0.5f ? t * L2 : t * (1.0f - L2) + 2.0f * L2 - 1.0f;
    }

    // 8. Luminance and colour difference.
    float Y = 0.2989f * rgb[0] + 0.5866f * rgb[1] + 0.1145f * rgb[2];
    float Cb = -0.1687f * rgb[0] - 0.3312f * rgb[1] + 0.5f * rgb[2];
    float Cr = 0.5f * rgb[0] - 0.4183f * rgb[1] - 0.0816f * rgb[2];

    // 9. Colour temperature.
    if (f.white_balance_cb != 0.0f || f.white_balance_cr != 0.0f) {
        const float w = weight_at(f.white_balance_weights, iL);
        Cb += f.white_balance_cb * w;
        Cr += f.white_balance_cr * w;
    }

    // 10. Tint.
    if (f.tint != 0.0) {
        Cr += ((f.tint + 150.0) * 0.0033333334f - 0.5) * 0.5 * weight_at(f.tint_weights, iL);
    }

    // 11. Tone.
    if (f.tone_enabled) {
        const double e = f.gamma * (f.gamma < 0.0 ? -0.25 : -0.125) + 1.0;
        if (e != 1.0) Y = static_cast<float>(std::pow(static_cast<double>(Y), e));
        const double k = f.contrast * (f.contrast < 0.0 ? 0.005 : 0.01f) + 1.0;
        Y = (Y - 0.5) * k + 0.5;
        const float kh =
            f.highlights < 0.0 ? f.highlights * 0.0016666666666666668 : f.highlights * 0.006666667f;
        Y += weight_at(f.highlights_hsl.tone_weights, iL) * kh;
        const float ks =
            f.shadows < 0.0 ? f.shadows * 0.006666666666666667 : f.shadows * 0.0013333333333333335;
        Y += weight_at(f.shadows_hsl.tone_weights, iL) * ks;
    }

    // 12. Unsharp mask: only pixels brighter than their blurred surroundings.
    const unsharp_mask_parameters& um = f.unsharp_mask;
    if (um.enabled && um.amount > 0.0 && um.radius > 0.0) {
        const double a = um.amount * 0.006666;
        const double m = std::clamp(static_cast<double>(Y) - sharpen + 0.5, 0.5, 1.0);
        const double r = 1.0 - 2.0 * (1.0 - Y) * (1.0 - m);
        Y = static_cast<float>((1.0 - a) * Y + a * r);
    }

    // 13. Vignetting.
    const vignetting_parameters& vg = f.vignetting_filter;
    if (vg.enabled && vg.amount != 0.0) {
        const double k = vg.amount * -0.01;
        const double v = (1.0 - k) * Y + (Y - vignette) * k;
        Y = clamp_unit(static_cast<float>(v));
    }

    // 14. Back to RGB.
    float out[3] = {1.4022f * Cr + Y, -0.3456f * Cb + Y - 0.7145f * Cr, 1.771f * Cb + Y};

    // 15. Levels by the pixel's lightness.
    if (f.levels_enabled) {
        const level_parameters& lv = f.levels;
        if (L < lv.in_black) {
            out[0] = out[1] = out[2] = static_cast<float>(lv.out_black);
        } else if (L > lv.in_white) {
            out[0] = out[1] = out[2] = static_cast<float>(lv.out_white);
        } else if (L < lv.midpoint) {
            for (float& v : out) v = (v - lv.in_black) * f.level_slope_low + lv.out_black;
        } else {
            for (float& v : out) {
                v = (v - lv.midpoint) * f.level_slope_high + lv.out_black +
                    (lv.out_white - lv.out_black) * 0.5;
            }
        }
    }

    // 16.
    red_out = clamp_unit(out[0]);
    green_out = clamp_unit(out[1]);
    blue_out = clamp_unit(out[2]);
}

// ---- conversions

void rgb_to_hsl(float r, float g, float b, float& h, float& l, float& s) {
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    l = (max + min) / 2.0f;
    if (max == min) {
        h = s = 0.0f;
        return;
    }
    const float d = max - min;
    s = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    h /= 6.0f;
    if (h < 0.0f) h += 1.0f;
}

void rgb_to_hsl_degrees(float r, float g, float b, float& h, float& s, float& l) {
    rgb_to_hsl(r, g, b, h, l, s);
    h *= 360.0f;
}

void hue_to_rgb(float p, float q, float t, float& value) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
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
    const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    hue_to_rgb(p, q, h + 0.33333334f, r);
    hue_to_rgb(p, q, h, g);
    hue_to_rgb(p, q, h - 0.33333334f, b);
}

void hsl_degrees_to_rgb(float h, float s, float l, float& r, float& g, float& b) {
    hsl_to_rgb(h / 360.0f, l, s, r, g, b);
}

}  // namespace pix
