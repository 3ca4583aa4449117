// The per-pixel development, one step at a time over a block of pixels. The
// steps keep to branch-free selects where they run for every pixel, so that
// their loops take several pixels at a time; a step whose settings change
// nothing is left out.
#include "imaging/develop/pixel_developer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "imaging/block_loops.h"

namespace pix {

namespace {

constexpr int block_capacity = pixel_block::capacity;

// trunc(v x 255) held to 0..255 (NaN gives 0): the index into a weight table.
inline int weight_index(float v) {
    const float scaled = v * 255.0f;
    return static_cast<int>(at_most(scaled > 0.0f ? scaled : 0.0f, 255.0f));
}

// The loops below that should take several pixels at a time compute every
// value unconditionally and only select among them: a computation under a
// condition keeps the compiler from running the loop on vectors.

// Brings a hue in degrees into 0..360 (an infinite or NaN hue gives 0).
float wrap_hue(float h) {
    if (!std::isfinite(h)) return 0.0f;
    if (h < -3600.0f || h > 3600.0f) h = std::fmod(h, 360.0f);
    while (h < 0.0f) h += 360.0f;
    while (h > 360.0f) h -= 360.0f;
    return h;
}

// wrap_hue over a block. Hues within -360..360 (all that a hue of finite
// channels can be before any shift) need at most one turn; `unwrapped` keeps
// the hues as they came for the others.
inline void wrap_hues(float* h, float* unwrapped, int n) {
    int wide = 0;
    for (int i = 0; i < n; ++i) {
        const float v = h[i];
        const float turned = v + 360.0f;
        wide |= !(v >= -360.0f && v <= 360.0f);
        unwrapped[i] = v;
        h[i] = v < 0.0f ? turned : v;
    }
    if (wide) {
        for (int i = 0; i < n; ++i) h[i] = wrap_hue(unwrapped[i]);
    }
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

// ---- the tone step's power, in single precision

// The polynomial with the given coefficients, highest power first, at x.
template <std::size_t N>
inline float horner(float x, const float (&coefficients)[N]) {
    float p = coefficients[0];
    for (std::size_t i = 1; i < N; ++i) p = p * x + coefficients[i];
    return p;
}

// log2 of a positive normal float, within a few units in its last place.
inline float log2_of(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t fraction = bits & 0x007FFFFFu;
    // x = m 2^exponent with sqrt(1/2) < m <= sqrt(2): the fraction bits with
    // the exponent of 1, or of 1/2 when they stand above sqrt(2)'s. (`high`
    // by arithmetic: as a condition the compiler computes the rest twice.)
    const std::uint32_t high = (0x003504F3u - fraction) >> 31;
    const int exponent = static_cast<int>((bits >> 23) + high) - 127;
    const float m = std::bit_cast<float>(fraction | (0x3F800000u - (high << 23)));
    // ln m = 2 (s + s^3/3 + s^5/5 + ...) with s = (m - 1) / (m + 1), |s| < 0.172.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series = horner(s2, {1.0f / 9.0f, 1.0f / 7.0f, 1.0f / 5.0f, 1.0f / 3.0f}) * s2;
    const float ln_m = 2.0f * s + 2.0f * s * series;
    return static_cast<float>(exponent) + ln_m * 1.44269504f;
}

// 2^y for -2^21 < y <= 127, within a few units in the last place; results
// below 2^-126 give 0.
inline float exp2_of(float y) {
    // y = k + f with k whole and |f| <= 1/2: adding and taking away 1.5 x 2^23
    // rounds to a whole number (exactly, and without a branch).
    constexpr float rounder = 12582912.0f;
    const float k = (y + rounder) - rounder;
    const float f = y - k;  // exact
    const int biased = static_cast<int>(k) + 127;
    // e^(f ln 2) by its series to the 7th power; |f ln 2| <= 0.347.
    const float t = f * 0.693147181f;
    const float p = horner(t, {1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f,
                               1.0f / 6.0f, 0.5f, 1.0f, 1.0f});
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(biased > 0 ? biased : 0) << 23);
}

}  // namespace

void pixel_developer::weights::set(const std::vector<float>& table) {
    if (table.size() >= held_.size()) {
        data_ = table.data();
        return;
    }
    for (std::size_t i = 0; i < held_.size(); ++i) held_[i] = weight_at(table, i);
    data_ = held_.data();
}

pixel_developer::pixel_developer(const hsl_filter& f) : filter_(f) {
    const bool hue_on = f.enable_hue_rgbcym;
    const bool saturation_on = f.enable_saturation_rgbcym;
    hue_shift_ = hue_on && f.all_hsl.hue != 0.0;
    lightness_shift_ = f.enable_lightness_rgbcym && f.all_hsl.lightness != 0.0;
    for (const hsl_parameters* r : {&f.highlights_hsl, &f.shadows_hsl, &f.midtones_hsl}) {
        tone_hue_shift_ = tone_hue_shift_ || (hue_on && r->hue != 0.0);
        tone_ranges_ =
            tone_ranges_ || (hue_on && r->hue != 0.0) || (saturation_on && r->saturation != 0.0);
    }
    for (const hsl_parameters* r :
         {&f.red_hsl, &f.yellow_hsl, &f.green_hsl, &f.cyan_hsl, &f.blue_hsl, &f.magenta_hsl}) {
        colour_ranges_ = colour_ranges_ || (saturation_on && r->saturation != 0.0);
    }
    saturation_ = saturation_on && f.all_hsl.saturation != 0.0;
    saturation_factor_ = static_cast<float>(f.all_hsl.saturation * 0.01f);
    temperature_ = f.white_balance_cb != 0.0f || f.white_balance_cr != 0.0f;
    tint_ = f.tint != 0.0;
    tint_shift_ = static_cast<float>(((f.tint + 150.0) * 0.0033333334f - 0.5) * 0.5);

    tone_ = f.tone_enabled;
    exact_exponent_ = f.gamma * (f.gamma < 0.0 ? -0.25 : -0.125) + 1.0;
    exponent_ = static_cast<float>(exact_exponent_);
    power_ = exact_exponent_ != 1.0;
    fast_power_ = exact_exponent_ > 0.0 && exact_exponent_ <= 4.0;
    contrast_factor_ = static_cast<float>(f.contrast * (f.contrast < 0.0 ? 0.005 : 0.01f) + 1.0);
    highlight_factor_ = static_cast<float>(f.highlights < 0.0 ? f.highlights * 0.0016666666666666668
                                                              : f.highlights * 0.006666667f);
    shadow_factor_ = static_cast<float>(f.shadows < 0.0 ? f.shadows * 0.006666666666666667
                                                        : f.shadows * 0.0013333333333333335);

    const unsharp_mask_parameters& um = f.unsharp_mask;
    unsharp_ = um.enabled && um.amount > 0.0 && um.radius > 0.0;
    vignetting_ = f.vignetting_filter.enabled && f.vignetting_filter.amount != 0.0;

    levels_ = f.levels_enabled;
    const level_parameters& lv = f.levels;
    constexpr float up = std::numeric_limits<float>::infinity();
    const auto at_or_above = [](double v) {  // the smallest float not below v
        const auto g = static_cast<float>(v);
        return static_cast<double>(g) < v ? std::nextafter(g, up) : g;
    };
    const auto at_or_below = [](double v) {  // the largest float not above v
        const auto g = static_cast<float>(v);
        return static_cast<double>(g) > v ? std::nextafter(g, -up) : g;
    };
    below_black_ = at_or_above(lv.in_black);
    above_white_ = at_or_below(lv.in_white);
    below_mid_ = at_or_above(lv.midpoint);
    in_black_ = static_cast<float>(lv.in_black);
    midpoint_ = static_cast<float>(lv.midpoint);
    out_black_ = static_cast<float>(lv.out_black);
    out_white_ = static_cast<float>(lv.out_white);
    out_half_ = static_cast<float>((lv.out_white - lv.out_black) * 0.5);

    saturation_weights_.set(f.all_hsl.saturation_weights);
    // The reset table is entry i = i / 255 exactly: then the weight is
    // computed rather than looked up (the processors' vector lookups are slow).
    const std::vector<float>& sw = f.all_hsl.saturation_weights;
    saturation_ramp_ = (tone_ranges_ || colour_ranges_ || saturation_) && sw.size() == 256;
    for (std::size_t i = 0; saturation_ramp_ && i < sw.size(); ++i) {
        saturation_ramp_ = sw[i] == static_cast<float>(i) / 255.0f;
    }
    highlight_weights_.set(f.highlights_hsl.tone_weights);
    midtone_weights_.set(f.midtones_hsl.tone_weights);
    shadow_weights_.set(f.shadows_hsl.tone_weights);
    white_balance_weights_.set(f.white_balance_weights);
    tint_weights_.set(f.tint_weights);
}

PIX_BLOCK_LOOPS void pixel_developer::develop(pixel_block& block) const {
    // Every step runs over the whole block: a fixed count spares the
    // compiler's checks around each loop. Pixels past the count are zeros.
    constexpr int n = block_capacity;
    const int count = std::clamp(block.count, 0, n);
    for (float* channel : {block.red, block.green, block.blue, block.sharpen, block.vignette}) {
        std::fill(channel + count, channel + n, 0.0f);
    }
    const hsl_filter& f = filter_;
    float* const red = block.red;
    float* const green = block.green;
    float* const blue = block.blue;
    alignas(32) float H[block_capacity], S[block_capacity], L[block_capacity];
    alignas(32) float H2[block_capacity], S2[block_capacity], L2[block_capacity];
    alignas(32) float ws[block_capacity], scratch[block_capacity];
    alignas(32) float Y[block_capacity], Cb[block_capacity], Cr[block_capacity];
    alignas(32) int iS[block_capacity], iL[block_capacity];

    // 1. RGB to HSL; the hue in degrees, then brought into 0..360.
    for (int i = 0; i < n; ++i) {
        const float r = red[i];
        const float g = green[i];
        const float b = blue[i];
        float max = r;
        max = max < g ? g : max;
        max = max < b ? b : max;
        float min = r;
        min = g < min ? g : min;
        min = b < min ? b : min;
        const float l = (max + min) * 0.5f;
        const float d = max - min;
        const bool differ = max != min;
        const float s_high = d / (2.0f - 2.0f * l);
        const float s_low = d / (2.0f * l);
        // At most one of the three sectors applies (0 + x is x).
        const float h_red = (g - b) / d;
        const float h_green = (b - r) / d + 2.0f;
        const float h_blue = (r - g) / d + 4.0f;
        float h = max == r && r != g ? h_red : 0.0f;
        h = max == g && g != b ? h_green : h;
        h = max == b && b != r ? h_blue : h;
        const float degrees = h * 60.0f;
        L[i] = l;
        S[i] = differ ? (l > 0.5f ? s_high : s_low) : 0.0f;
        H[i] = differ && d > 0.0f ? degrees : 0.0f;
    }
    wrap_hues(H, scratch, n);

    // 2. Weights by saturation and lightness, where a step needs them.
    if (saturation_ramp_) {
        for (int i = 0; i < n; ++i) ws[i] = static_cast<float>(weight_index(S[i])) / 255.0f;
    } else if (tone_ranges_ || colour_ranges_ || saturation_) {
        const float* table = saturation_weights_.data();
        for (int i = 0; i < n; ++i) iS[i] = weight_index(S[i]);
        for (int i = 0; i < n; ++i) ws[i] = table[iS[i]];  // a loop of its own: gathers
    }
    const bool by_lightness = tone_ranges_ || temperature_ || tint_ ||
                              (tone_ && (highlight_factor_ != 0.0f || shadow_factor_ != 0.0f));
    if (by_lightness) {
        for (int i = 0; i < n; ++i) iL[i] = weight_index(L[i]);
    }
    // The adjusted hue, saturation and lightness (H2, S2, L2) start as the
    // measured ones; only a step that changes one fills its own copy.
    const bool hue_changes = hue_shift_ || tone_hue_shift_;
    const bool saturation_changes = tone_ranges_ || colour_ranges_;
    const float* const hue = hue_changes ? H2 : H;
    if (saturation_changes) std::copy(S, S + n, S2);

    // 3. The whole image.
    const hsl_parameters& all = f.all_hsl;
    if (hue_shift_) {
        for (int i = 0; i < n; ++i) H2[i] = static_cast<float>(all.hue + H[i]);
    } else if (hue_changes) {
        std::copy(H, H + n, H2);
    }
    // L2 holds the lightness held to 0..1 that step 7 uses (a loop of its own,
    // so that the compiler keeps the clamp apart from step 7's choices).
    if (lightness_shift_) {
        for (int i = 0; i < n; ++i) {
            L2[i] = clamp_unit(static_cast<float>(all.lightness * 0.01f + L[i]));
        }
    } else {
        for (int i = 0; i < n; ++i) L2[i] = clamp_unit(L[i]);
    }

    // 4. Tone ranges, in the order highlights, shadows, midtones.
    if (tone_ranges_) {
        const hsl_parameters* ranges[] = {&f.highlights_hsl, &f.shadows_hsl, &f.midtones_hsl};
        const float* tables[] = {highlight_weights_.data(), shadow_weights_.data(),
                                 midtone_weights_.data()};
        for (int k = 0; k < 3; ++k) {
            const hsl_parameters& r = *ranges[k];
            const float* table = tables[k];
            if (f.enable_hue_rgbcym && r.hue != 0.0) {
                for (int i = 0; i < n; ++i) H2[i] += r.hue * table[iL[i]];
            }
            if (f.enable_saturation_rgbcym && r.saturation != 0.0) {
                for (int i = 0; i < n; ++i) {
                    S2[i] += r.saturation * (table[iL[i]] * ws[i] * S[i]) * 0.01f;
                }
            }
        }
    }

    // 5. The first colour range holding the unshifted hue.
    if (colour_ranges_) {
        for (int i = 0; i < n; ++i) {
            const hsl_parameters* r = colour_range_of(f, H[i]);
            if (r == nullptr || r->saturation == 0.0) continue;
            const double offset = H[i] >= r->low ? H[i] - r->low : H[i] + 360.0 - r->low;
            const float w =
                offset >= 0.0 ? weight_at(r->hue_weights, static_cast<std::size_t>(offset)) : 0.0f;
            S2[i] += r->saturation * (w * ws[i]) * 0.01f;
        }
    }

    // 6. Saturation of the whole image; S2 then holds the saturation held to
    // 0..1 that step 7 uses.
    const float* const saturation = saturation_changes ? S2 : S;
    if (saturation_) {
        for (int i = 0; i < n; ++i)
            S2[i] = clamp_unit(ws[i] * saturation_factor_ + clamp_unit(saturation[i]));
    } else {
        for (int i = 0; i < n; ++i) S2[i] = clamp_unit(saturation[i]);
    }

    // 7. HSL back to RGB, and 8. on to luminance and colour difference.
    if (hue_changes) wrap_hues(H2, scratch, n);  // else the hue is H, in 0..360
    for (int i = 0; i < n; ++i) {
        const float h = hue[i];
        const float s = S2[i];
        const float l = L2[i];
        // The channel weights of hues below 120, below 240 and from 240 up;
        // for a hue in 0..360 the larger or smaller of two slopes picks the
        // one of its third, and 0 holds the rest.
        const float to_120 = (120.0f - h) / 60.0f;
        const float from_0 = h / 60.0f;
        const float to_240 = (240.0f - h) / 60.0f;
        const float from_120 = (h - 120.0f) / 60.0f;
        const float to_360 = (360.0f - h) / 60.0f;
        const float from_240 = (h - 240.0f) / 60.0f;
        const float c0 = std::max(std::max(to_120, from_240), 0.0f);
        const float c1 = std::max(std::min(from_0, to_240), 0.0f);
        const float c2 = std::max(std::min(from_120, to_360), 0.0f);
        const auto channel = [s, l](float c) {
            const float t = at_most(c, 1.0f) * 2.0f * s + (1.0f - s);  // c >= 0
            const float dark = t * l;
            const float light = t * (1.0f - l) + 2.0f * l - 1.0f;
            return l < 0.5f ? dark : light;
        };
        const float r = channel(c0);
        const float g = channel(c1);
        const float b = channel(c2);
        Y[i] = 0.2989f * r + 0.5866f * g + 0.1145f * b;
        Cb[i] = -0.1687f * r - 0.3312f * g + 0.5f * b;
        Cr[i] = 0.5f * r - 0.4183f * g - 0.0816f * b;
    }

    // 9. Colour temperature.
    if (temperature_) {
        const float* table = white_balance_weights_.data();
        for (int i = 0; i < n; ++i) {
            const float w = table[iL[i]];
            Cb[i] += f.white_balance_cb * w;
            Cr[i] += f.white_balance_cr * w;
        }
    }

    // 10. Tint.
    if (tint_) {
        const float* table = tint_weights_.data();
        for (int i = 0; i < n; ++i) Cr[i] += tint_shift_ * table[iL[i]];
    }

    // 11. Tone: gamma, contrast, highlights and shadows.
    if (tone_) {
        if (power_) raise(Y);
        if (contrast_factor_ != 1.0f) {
            for (int i = 0; i < n; ++i) Y[i] = (Y[i] - 0.5f) * contrast_factor_ + 0.5f;
        }
        if (highlight_factor_ != 0.0f) {
            const float* table = highlight_weights_.data();
            for (int i = 0; i < n; ++i) Y[i] += table[iL[i]] * highlight_factor_;
        }
        if (shadow_factor_ != 0.0f) {
            const float* table = shadow_weights_.data();
            for (int i = 0; i < n; ++i) Y[i] += table[iL[i]] * shadow_factor_;
        }
    }

    // 12. Unsharp mask: only pixels brighter than their blurred surroundings.
    if (unsharp_) {
        const double a = f.unsharp_mask.amount * 0.006666;
        for (int i = 0; i < n; ++i) {
            const double y = Y[i];
            const double m = std::clamp(y - block.sharpen[i] + 0.5, 0.5, 1.0);
            const double r = 1.0 - 2.0 * (1.0 - y) * (1.0 - m);
            Y[i] = static_cast<float>((1.0 - a) * y + a * r);
        }
    }

    // 13. Vignetting.
    if (vignetting_) {
        const double k = f.vignetting_filter.amount * -0.01;
        for (int i = 0; i < n; ++i) {
            const double y = Y[i];
            Y[i] = clamp_unit(static_cast<float>((1.0 - k) * y + (y - block.vignette[i]) * k));
        }
    }

    // 14. Back to RGB, 15. levels by the lightness of step 1, 16. held to 0..1.
    if (!levels_) {
        for (int i = 0; i < n; ++i) {
            red[i] = clamp_unit(1.4022f * Cr[i] + Y[i]);
            green[i] = clamp_unit(-0.3456f * Cb[i] + Y[i] - 0.7145f * Cr[i]);
            blue[i] = clamp_unit(1.771f * Cb[i] + Y[i]);
        }
        return;
    }
    const float slope_low = f.level_slope_low;
    const float slope_high = f.level_slope_high;
    for (int i = 0; i < n; ++i) {
        // Below black and above white one value for all three channels; else
        // the lower or upper segment, whose offsets and slopes are picked once
        // (the lower segment adds 0 for the upper one's half range).
        const float l = L[i];
        const bool black = l < below_black_;
        const bool fixed = black | (l > above_white_);  // no branch
        const float level = black ? out_black_ : out_white_;
        const bool low = l < below_mid_;
        const float from = low ? in_black_ : midpoint_;
        const float slope = low ? slope_low : slope_high;
        const float half = low ? 0.0f : out_half_;
        const auto map = [&](float v) {
            const float mapped = (v - from) * slope + out_black_ + half;
            return clamp_unit(fixed ? level : mapped);
        };
        red[i] = map(1.4022f * Cr[i] + Y[i]);
        green[i] = map(-0.3456f * Cb[i] + Y[i] - 0.7145f * Cr[i]);
        blue[i] = map(1.771f * Cb[i] + Y[i]);
    }
}

PIX_BLOCK_LOOPS void pixel_developer::raise(float* y) const {
    constexpr int n = block_capacity;
    if (!fast_power_) {
        for (int i = 0; i < n; ++i) {
            y[i] = static_cast<float>(std::pow(static_cast<double>(y[i]), exact_exponent_));
        }
        return;
    }
    // Values of 2^-126 to 16 (and 0) take the single-precision power (the
    // exponent is at most 4, so 2^y stays below 2^64); any other (NaN, below
    // 0, subnormal, large) the exact one.
    constexpr float smallest = std::numeric_limits<float>::min();
    int unusual = 0;
    alignas(32) float raised[block_capacity];
    for (int i = 0; i < n; ++i) {
        const float x = y[i];
        const bool usual = x >= smallest && x <= 16.0f;
        unusual |= !(usual || x == 0.0f);
        const float p = exp2_of(exponent_ * log2_of(usual ? x : 1.0f));
        raised[i] = usual ? p : 0.0f;
    }
    if (unusual) {
        for (int i = 0; i < n; ++i) {
            const float x = y[i];
            if (!(x >= smallest && x <= 16.0f) && x != 0.0f) {
                raised[i] = static_cast<float>(std::pow(static_cast<double>(x), exact_exponent_));
            }
        }
    }
    std::copy(raised, raised + n, y);
}

}  // namespace pix
