// The RGB filter's reset, copy and comparison, and baking it into band curves.
#include "imaging/develop/rgb_filter.h"

#include <algorithm>
#include <cmath>

namespace pix {

namespace {

// Maps v through a level record whose midpoint and slopes were prepared.
float apply_level(float v, const level_parameters& l, const level_slopes& s) {
    // Checks run in order: below in_black gives out_black and above in_white gives out_white,
    // before any segment is chosen. For example, with in_black 0, midpoint 0.5, in_white 1 and
    // output 0..1, both slopes are 1, so v = 0.75 maps to 0.25 x 1 + 0 + 0.5 = 0.75.
    if (v < l.in_black) return static_cast<float>(l.out_black);
    if (v > l.in_white) return static_cast<float>(l.out_white);
    if (v >= l.midpoint) {
        return (v - l.midpoint) * s.high + l.out_black + (l.out_white - l.out_black) * 0.5;
    }
    return (v - l.in_black) * s.low + l.out_black;
}

// Curve lookup: index trunc(v x the band's maximum), taken modulo 65536 and held
// to the maximum sample of the band's type.
float curve_at(const std::vector<float>& table, const band& b, float v) {
    // An empty table maps every value to 0.
    if (table.empty()) return 0.0f;
    const float scaled = v * b.maximum();
    // The cast to uint16 wraps indices of 65536 and up. Negative values and NaN fail the test and
    // give index 0.
    const auto i =
        static_cast<std::uint16_t>(scaled > 0.0f ? static_cast<std::uint32_t>(scaled) : 0u);
    // The index is held both to the type's maximum sample and to the table's last entry, so a
    // short table repeats its last value.
    const std::size_t limit =
        std::min<std::size_t>(static_cast<std::size_t>(max_sample(b.type())), table.size() - 1);
    return table[std::min<std::size_t>(i, limit)];
}

}  // namespace

// This writes the midpoint back into the record, held to at most in_white, before apply_level uses
// it. Each segment spans half the output range; the 0.00001 floor keeps a zero-width segment
// finite. For example, in_black 0, midpoint 0.25, in_white 1 and output 0..1 give a low slope of 2
// and a high slope of 0.5 / 0.75 ≈ 0.667.
level_slopes prepare_level(level_parameters& level) {
    level.midpoint = std::min(level.midpoint, level.in_white);
    const double half = (level.out_white - level.out_black) * 0.5;
    return {static_cast<float>(half / std::max(level.midpoint - level.in_black, 0.00001)),
            static_cast<float>(half / std::max(level.in_white - level.midpoint, 0.00001))};
}

// The weight tables are loaded here; reset never touches them.
rgb_filter::rgb_filter() {
    highlight_weights = highlight_weight_table();
    midtone_weights = midtone_weight_table();
    shadow_weights = shadow_weight_table();
    reset();
}

// Copy construction first builds the weight tables, then assigns the settings. Assignment copies
// neither the weight tables nor the bands.
rgb_filter::rgb_filter(const rgb_filter& other) : rgb_filter() {
    *this = other;
}

void rgb_filter::reset() {
    enable_tone = true;
    contrast = brightness = gamma = 0.0;
    highlights = midtones = shadows = 0.0;
    color_balance.reset();
    enable_auto_level = false;
    enable_level = true;
    red_level.reset();
    green_level.reset();
    blue_level.reset();
    rgb_level.reset();
    enable_curve = true;
    red_curve.reset();
    green_curve.reset();
    blue_curve.reset();
    rgb_curve.reset();
}

// The settings, levels, curves and switches are copied; the bands and weight tables stay as they
// were.
rgb_filter& rgb_filter::operator=(const rgb_filter& other) {
    if (this == &other) return *this;
    contrast = other.contrast;
    brightness = other.brightness;
    gamma = other.gamma;
    highlights = other.highlights;
    midtones = other.midtones;
    shadows = other.shadows;
    color_balance = other.color_balance;
    red_level = other.red_level;
    green_level = other.green_level;
    blue_level = other.blue_level;
    rgb_level = other.rgb_level;
    rgb_curve = other.rgb_curve;
    red_curve = other.red_curve;
    green_curve = other.green_curve;
    blue_curve = other.blue_curve;
    enable_auto_level = other.enable_auto_level;
    enable_tone = other.enable_tone;
    enable_level = other.enable_level;
    enable_curve = other.enable_curve;
    return *this;
}

// The comparison covers tone values, balance, levels and curves; the enable switches take no part
// in it.
bool rgb_filter::equals(const rgb_filter& a, const rgb_filter& b) {
    return a.contrast == b.contrast && a.brightness == b.brightness && a.gamma == b.gamma &&
           a.highlights == b.highlights && a.midtones == b.midtones && a.shadows == b.shadows &&
           color_balance_parameters::equals(a.color_balance, b.color_balance) &&
           level_parameters::equals(a.red_level, b.red_level) &&
           level_parameters::equals(a.green_level, b.green_level) &&
           level_parameters::equals(a.blue_level, b.blue_level) &&
           level_parameters::equals(a.rgb_level, b.rgb_level) &&
           curve_parameters::equals(a.rgb_curve, b.rgb_curve) &&
           curve_parameters::equals(a.red_curve, b.red_curve) &&
           curve_parameters::equals(a.green_curve, b.green_curve) &&
           curve_parameters::equals(a.blue_curve, b.blue_curve);
}

void rgb_filter::set_band_types(pixel_type type) {
    red_band.reset(type);
    green_band.reset(type);
    blue_band.reset(type);
}

// Curve tables are built first, with rgb_curve sized by red_band. prepare_level must run before
// the loop, because apply_level relies on the held midpoints and the slopes.
void rgb_filter::build_bands(pixel_type type) {
    rgb_curve.build_table(red_band);
    red_curve.build_table(red_band);
    green_curve.build_table(green_band);
    blue_curve.build_table(blue_band);

    const level_slopes all_slopes = prepare_level(rgb_level);
    const level_slopes red_slopes = prepare_level(red_level);
    const level_slopes green_slopes = prepare_level(green_level);
    const level_slopes blue_slopes = prepare_level(blue_level);

    // Gamma 4 gives exponent 0.5 and gamma -4 gives 2: negative gammas move the exponent twice as
    // fast.
    const double e = gamma * (gamma < 0.0 ? -0.25 : -0.125) + 1.0;
    // Brightness -150, 0 and 150 give offsets of -0.5, 0 and 0.5.
    const float bright = static_cast<float>((brightness + 150.0) * 0.0033333334f - 0.5);
    // Contrast 100 doubles the distance from 0.5, and -100 halves it.
    const double f = contrast * (contrast < 0.0 ? 0.005 : 0.01f) + 1.0;
    const float kh =
        highlights < 0.0 ? highlights * 0.0016666666666666668 : highlights * 0.006666667f;
    const float km =
        midtones < 0.0 ? midtones * 0.0005333333214124044 : midtones * 0.0005333333392627537;
    const float ks =
        shadows < 0.0 ? shadows * 0.006666666666666667 : shadows * 0.0013333333333333335;

    band* bands[3] = {&red_band, &green_band, &blue_band};
    const curve_parameters* curves[3] = {&red_curve, &green_curve, &blue_curve};
    const level_slopes* slopes[3] = {&red_slopes, &green_slopes, &blue_slopes};
    const level_parameters* levels[3] = {&red_level, &green_level, &blue_level};

    // Every sample value of the type gets one entry per band.
    const std::size_t count = static_cast<std::size_t>(max_sample(type)) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        float in[3];
        for (int c = 0; c < 3; ++c) {
            const std::vector<float>& curve = bands[c]->curve();
            // Entries past a band curve's size read as 0.
            in[c] = clamp_unit(i < curve.size() ? curve[i] : 0.0f);
        }
        float out[3] = {in[0], in[1], in[2]};
        if (enable_curve) {
            for (int c = 0; c < 3; ++c) {
                // The shared curve runs first, then the channel's own.
                const float through_all = curve_at(rgb_curve.table, *bands[c], in[c]);
                out[c] = curve_at(curves[c]->table, *bands[c], through_all);
            }
        }
        if (enable_level) {
            for (int c = 0; c < 3; ++c) {
                // The shared level runs first, then the channel's own.
                out[c] =
                    apply_level(apply_level(out[c], rgb_level, all_slopes), *levels[c], *slopes[c]);
            }
        }
        if (enable_tone) {
            // The weight index uses the mean of the unadjusted inputs. For example, 0.2, 0.4 and
            // 0.6 give 0.4 x 255 = 102.
            const auto k = static_cast<std::size_t>(
                std::clamp((in[0] + in[1] + in[2]) * 255.0f / 3.0, 0.0, 255.0));
            const float hw = highlight_weights[k] * kh;
            const float mw = midtone_weights[k] * km;
            const float sw = shadow_weights[k] * ks;
            for (float& v : out) {
                // The power is applied before brightness and contrast, and the three tone offsets
                // are added last.
                if (e != 1.0) v = static_cast<float>(std::pow(static_cast<double>(v), e));
                v = ((v + bright) - 0.5f) * f + 0.5 + hw + mw + sw;
            }
        }
        for (int c = 0; c < 3; ++c) {
            std::vector<float>& curve = bands[c]->curve();
            // Entry i is read at the top of its own pass and written only here, so the band's
            // curve is developed in place. A second call therefore takes these results as its
            // input.
            if (i < curve.size()) curve[i] = clamp_unit(out[c]);
        }
    }
}

}  // namespace pix
