// The small parameter records the adjustment filters are built from (levels,
// hue and tone ranges, unsharp mask, soften, vignetting, colour balance, curves,
// convolution kernels) and the table builders they share.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "imaging/band.h"

namespace pix {

// Two straight segments from the input levels onto the output levels that meet
// at (midpoint, middle of the output range).
struct level_parameters {
    double in_black = 0.0;
    double midpoint = 0.5;
    double in_white = 1.0;
    double out_black = 0.0;
    double out_white = 1.0;

    void reset() { *this = level_parameters{}; }
    [[nodiscard]] static bool equals(const level_parameters& a, const level_parameters& b);
};

// One adjustment range of the HSL filter: a sector of the hue circle (colour
// range), a tone range or the whole image. The weight tables belong to the filter
// that holds the range: assignment copies the values and never the tables.
struct hsl_parameters {
    double low = 0.0;  // degrees 0..360
    double centre = 0.0;
    double high = 0.0;  // below `low` when the range wraps past 360
    double low_feather = 0.0;
    double high_feather = 0.0;
    std::vector<float> hue_weights;         // colour ranges: one per degree from low to high
    std::vector<float> tone_weights;        // tone ranges: 256, indexed by lightness x 255
    std::vector<float> saturation_weights;  // the all range: 256, indexed by saturation x 255
    double hue = 0.0;                       // degrees
    double saturation = 0.0;                // percent
    double lightness = 0.0;                 // percent

    hsl_parameters() = default;
    hsl_parameters(const hsl_parameters&) = delete;
    hsl_parameters& operator=(const hsl_parameters& other);
    // Compares centre, hue, saturation and lightness only.
    [[nodiscard]] static bool equals(const hsl_parameters& a, const hsl_parameters& b);
};

struct sharpen_values {
    bool enabled = true;
    double radius = 0.5;
    double amount = 0.0;
    double threshold = 0.0;

    // Compares radius, amount and threshold (not enabled).
    [[nodiscard]] static bool equals(const sharpen_values& a, const sharpen_values& b);
};

struct unsharp_mask_parameters : sharpen_values {
    // Clears radius, amount and threshold; enabled stays as it is.
    void reset() { radius = amount = threshold = 0.0; }
};

struct soften_parameters : sharpen_values {
    // Clears radius, amount and threshold and enables.
    void reset() {
        enabled = true;
        radius = amount = threshold = 0.0;
    }
};

struct vignetting_parameters {
    bool enabled = true;
    double amount = 0.0;
    double midpoint = 0.0;  // percent

    // Clears amount and midpoint; enabled stays as it is.
    void reset() { amount = midpoint = 0.0; }
    [[nodiscard]] static bool equals(const vignetting_parameters& a,
                                     const vignetting_parameters& b);
};

struct color_balance_parameters {
    double balance[3] = {0.0, 0.0, 0.0};

    void reset() { balance[0] = balance[1] = balance[2] = 0.0; }
    [[nodiscard]] static bool equals(const color_balance_parameters& a,
                                     const color_balance_parameters& b);
};

struct point2d {
    double x = 0.0;
    double y = 0.0;
};

// A control-point curve and its lookup table (built on demand, never copied).
struct curve_parameters {
    std::vector<point2d> points;
    std::vector<float> table;

    curve_parameters() = default;
    curve_parameters(const curve_parameters&) = delete;
    // Copies the points only.
    curve_parameters& operator=(const curve_parameters& other);

    // Back to the identity: the points (0, 0) and (1, 1); the table is untouched.
    void reset() { points = {{0.0, 0.0}, {1.0, 1.0}}; }
    // Builds `table` with the maximum sample of the band's type + 1 entries from
    // the first 255 points.
    void build_table(const band& b);
    [[nodiscard]] static bool equals(const curve_parameters& a, const curve_parameters& b);
};

// A convolution kernel, weights row by row.
class convolution_kernel {
  public:
    int width = 0;
    int height = 0;
    int centre_x = 0;
    int centre_y = 0;
    float sum = 0.0f;  // the divisor of a convolution
    std::vector<float> weights;

    // Sizes the weights for width x height (contents zero) and sets the centre.
    void resize();
    void update_sum();
    float weight(int col, int row) const { return weights[index(col, row)]; }
    void set_weight(int col, int row, float value) { weights[index(col, row)] = value; }

    void set_box();
    void set_smooth3();
    void set_smooth5();
    void set_sharpen3();
    void set_laplacian5();
    void set_edge3();
    void set_sobel_x();
    void set_sobel_y();
    void set_cross_a();
    void set_cross_b();

  private:
    std::size_t index(int col, int row) const {
        return static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * width;
    }
    void set_preset(int size, std::span<const float> values);
};

// Fills table entries from consecutive pairs of control points as straight
// segments clamped to 0..1; fewer than two points write nothing, and entries no
// segment reaches keep their contents.
void build_curve_table(std::span<const point2d> points, std::span<float> table);

// A 256-entry weight table indexed by lightness (or brightness) x 255, from
// (level, weight) control points.
std::vector<float> weight_table(std::initializer_list<point2d> points);
// The tone weights of highlights, midtones and shadows that both filters use.
std::vector<float> highlight_weight_table();
std::vector<float> midtone_weight_table();
std::vector<float> shadow_weight_table();

// min(v, limit) for v >= 0 (not NaN) and a positive limit. Non-negative
// floats order as their bit patterns do; an integer minimum keeps the compiler
// from merging it with a float comparison before it into a three-way choice,
// which costs several times the instructions in a loop run on vectors.
inline float at_most(float v, float limit) {
    return std::bit_cast<float>(
        std::min(std::bit_cast<std::int32_t>(v), std::bit_cast<std::int32_t>(limit)));
}

// v held to 0..1 (NaN gives 0).
inline float clamp_unit(float v) {
    return at_most(v > 0.0f ? v : 0.0f, 1.0f);
}

// Sets the bounds of a colour range around `centre` (its hue, saturation and
// lightness become 0) and builds its hue weights.
void set_colour_range(hsl_parameters& range, float centre, float feather, float width);
// (Re)builds the triangular hue weights of a range from `low` and `high`.
void build_range_weights(hsl_parameters& range);
[[nodiscard]] bool hue_in_range(const hsl_parameters& range, float hue);
// a x c / d + b, single precision.
float linear_map(float a, float b, float c, float d);
// Entry i becomes i / (count - 1).
void fill_ramp(std::span<float> values);

}  // namespace pix
