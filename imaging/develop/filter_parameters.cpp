// Copies, comparisons and resets of the filter parameter records, the kernel
// presets, and the curve and hue-weight table builders.
#include "imaging/develop/filter_parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pix {

// Exact comparison of all five fields, so a NaN field never compares equal.
bool level_parameters::equals(const level_parameters& a, const level_parameters& b) {
    return a.in_black == b.in_black && a.in_white == b.in_white && a.midpoint == b.midpoint &&
           a.out_black == b.out_black && a.out_white == b.out_white;
}

// Copies the bounds, feathers and adjustments; hue_weights is left as it was.
hsl_parameters& hsl_parameters::operator=(const hsl_parameters& other) {
    if (this == &other) return *this;
    low = other.low;
    centre = other.centre;
    high = other.high;
    low_feather = other.low_feather;
    high_feather = other.high_feather;
    hue = other.hue;
    saturation = other.saturation;
    lightness = other.lightness;
    return *this;
}

// Only the centre and the three adjustments are compared; the bounds and feathers are not.
bool hsl_parameters::equals(const hsl_parameters& a, const hsl_parameters& b) {
    return a.centre == b.centre && a.hue == b.hue && a.saturation == b.saturation &&
           a.lightness == b.lightness;
}

bool sharpen_values::equals(const sharpen_values& a, const sharpen_values& b) {
    return a.radius == b.radius && a.amount == b.amount && a.threshold == b.threshold;
}

bool vignetting_parameters::equals(const vignetting_parameters& a, const vignetting_parameters& b) {
    return a.amount == b.amount && a.midpoint == b.midpoint;
}

bool color_balance_parameters::equals(const color_balance_parameters& a,
                                      const color_balance_parameters& b) {
    return a.balance[0] == b.balance[0] && a.balance[1] == b.balance[1] &&
           a.balance[2] == b.balance[2];
}

// ---- curves

curve_parameters& curve_parameters::operator=(const curve_parameters& other) {
    // Only the points are copied; the table keeps its own content.
    if (this != &other) points = other.points;
    return *this;
}

bool curve_parameters::equals(const curve_parameters& a, const curve_parameters& b) {
    if (a.points.size() != b.points.size()) return false;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
    }
    return true;
}

void curve_parameters::build_table(const band& b) {
    // One entry per sample value of the band's type, reallocated only when that count changes; at
    // most 255 points are used.
    const std::size_t n = static_cast<std::size_t>(max_sample(b.type())) + 1;
    if (table.size() != n) table.assign(n, 0.0f);
    const std::size_t used = std::min<std::size_t>(points.size(), 255);
    build_curve_table(std::span<const point2d>(points.data(), used), table);
}

namespace {

// trunc(v) toward zero, held to a range no table index can reach (NaN gives 0).
std::int64_t trunc_index(double v) {
    // 1e15 fits in int64 and is exact in double, so the cast is always defined.
    constexpr double limit = 1e15;
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -limit, limit));
}

}  // namespace

// Fills the table piecewise linearly between consecutive points, mapping x in 0..1 to index
// trunc(x x (size-1)) and clamping y to 0..1. For 256 entries and points (0,0), (0.5,1): start 0,
// end trunc(127.5) = 127, slope 1/127, so entry k is k/127. A segment's end entry is overwritten
// by the next segment's start, and entries no segment covers keep their old values.
void build_curve_table(std::span<const point2d> points, std::span<float> table) {
    if (points.size() < 2 || table.empty()) return;
    const auto size = static_cast<std::int64_t>(table.size());
    const double scale = static_cast<double>(size - 1);
    for (std::size_t p = 0; p + 1 < points.size(); ++p) {
        const point2d& a = points[p];
        const point2d& b = points[p + 1];
        const std::int64_t start = trunc_index(a.x * scale);
        const std::int64_t end = trunc_index(std::min(b.x * scale, scale));
        // A segment whose x decreases writes nothing.
        if (end < start) continue;
        // A segment that maps to one index writes just a.y there.
        const double slope = end == start ? 0.0 : (b.y - a.y) / static_cast<double>(end - start);
        // Only the steps that land inside the table are computed.
        const std::int64_t first = std::max<std::int64_t>(0, -start);
        // first and last clip k so that start + k stays in 0..size-1 when a point's x lies outside
        // 0..1.
        const std::int64_t last = std::min(end - start, size - 1 - start);
        for (std::int64_t k = first; k <= last; ++k) {
            const double v = a.y + static_cast<double>(k) * slope;
            float entry = 0.0f;
            // A NaN v fails both tests and is stored as 0.
            if (v >= 1.0)
                entry = 1.0f;
            else if (v > 0.0)
                entry = static_cast<float>(v);
            table[static_cast<std::size_t>(start + k)] = entry;
        }
    }
}

std::vector<float> weight_table(std::initializer_list<point2d> points) {
    // 256 entries; any index no segment reaches stays 0.
    std::vector<float> table(256, 0.0f);
    build_curve_table(std::span<const point2d>(points.begin(), points.size()), table);
    return table;
}

std::vector<float> highlight_weight_table() {
    // Here entries 0..63 rise from 0 to 0.1, then to 0.25 at 127, and up to 1 at 255.
    return weight_table({{0, 0}, {0.25, 0.1}, {0.5, 0.25}, {1, 1}});
}

std::vector<float> midtone_weight_table() {
    return weight_table({{0, 0}, {0.25, 0.1}, {0.4, 0.9}, {0.5, 1}, {0.6, 0.9}, {0.75, 0.1}, {1, 0}});
}

std::vector<float> shadow_weight_table() {
    return weight_table({{0, 1}, {0.25, 0.25}, {0.5, 0.1}, {1, 0}});
}

// ---- colour ranges

namespace {

// Brings a bound into 0..360 in single precision.
double wrap_degrees(double v) {
    // Non-finite input gives 0; -30 gives 330 and 400 gives 40.
    float f = static_cast<float>(v);
    if (!std::isfinite(f)) return 0.0;
    while (f < 0.0f) f += 360.0f;
    while (f > 360.0f) f -= 360.0f;
    return f;
}

}  // namespace

// Clears the adjustments and sets a range of `width` degrees each side of the floored centre,
// wrapped into 0..360, with the feathers `feather` degrees inside each bound. Centre 10.6, width
// 30, feather 10: centre 10, low -20 wraps to 340, high 40, low_feather 350, high_feather 30.
void set_colour_range(hsl_parameters& range, float centre, float feather, float width) {
    range.hue = 0.0;
    range.saturation = 0.0;
    range.lightness = 0.0;
    range.centre = std::floor(centre);
    range.low = range.centre - width;
    if (range.low < 0.0) range.low = wrap_degrees(range.low);
    range.high = range.centre + width;
    if (range.high > 360.0) range.high = wrap_degrees(range.high);
    range.low_feather = range.low + feather;
    range.high_feather = range.high - feather;
    build_range_weights(range);
}

void build_range_weights(hsl_parameters& range) {
    range.hue_weights.clear();
    double high = range.high;
    // A wrapped range (low above high) is unrolled past 360: low 340, high 40 gives a span of 60.
    if (range.low > high) high += 360.0;
    const double span = high - range.low;
    if (!(span >= 0.0 && span <= 720.0)) return;  // bounds only reset ever sets
    const int n = static_cast<int>(span) + 1;
    range.hue_weights.assign(static_cast<std::size_t>(n), 0.0f);
    // Weights rise as i/(m-1) from 0 at both ends toward the middle; span 60 gives n = 61, m = 30,
    // entries 0 and 60 at 0 and entries 29 and 31 at 1.
    const int m = n / 2;
    const float divisor = static_cast<float>(m - 1);
    for (int i = 0; i <= m; ++i) {
        // m = 1 makes the divisor 0, and those weights are set to 0 instead.
        const float w = divisor != 0.0f ? static_cast<float>(i) / divisor : 0.0f;
        range.hue_weights[static_cast<std::size_t>(i)] = w;
        range.hue_weights[static_cast<std::size_t>(n - 1 - i)] = w;
    }
}

bool hue_in_range(const hsl_parameters& range, float hue) {
    // A wrapped range holds hues from low up to 360 and from 0 up to high, both ends inclusive.
    if (range.low > range.high) {
        return (hue >= range.low && hue <= 360.0f) || (hue >= 0.0f && hue <= range.high);
    }
    return range.low <= hue && hue <= range.high;
}

float linear_map(float a, float b, float c, float d) {
    return a * c / d + b;
}

void fill_ramp(std::span<float> values) {
    // Fewer than two values: a single one is set to 0, an empty span is left alone.
    if (values.size() < 2) {
        if (!values.empty()) values[0] = 0.0f;
        return;
    }
    const float last = static_cast<float>(values.size() - 1);
    // Five values give 0, 0.25, 0.5, 0.75, 1.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) / last;
}

// ---- convolution kernels

void convolution_kernel::resize() {
    // Negative sizes become 0, all weights are zeroed, and the centre is (size-1)/2 truncated: 3
    // gives 1, 5 gives 2, 2 gives 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    weights.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f);
    centre_x = (width - 1) / 2;
    centre_y = (height - 1) / 2;
}

// The sum is the divisor convolve_plane applies to each weighted total.
void convolution_kernel::update_sum() {
    sum = 0.0f;
    for (float w : weights) sum += w;
}

void convolution_kernel::set_box() {
    resize();
    std::fill(weights.begin(), weights.end(), 1.0f);
    // Uses the current width and height; the sum is the weight count.
    sum = static_cast<float>(width * height);
}

void convolution_kernel::set_preset(int size, std::span<const float> values) {
    width = height = size;
    resize();
    // Weights are row-major, and `values` must not hold more than size x size entries; the sum is
    // left to each preset below.
    std::copy(values.begin(), values.end(), weights.begin());
}

void convolution_kernel::set_smooth3() {
    // Weights sum to 32.
    static constexpr std::array<float, 9> w{1, 4, 1, 4, 12, 4, 1, 4, 1};
    set_preset(3, w);
    update_sum();
}

void convolution_kernel::set_smooth5() {
    // Weights sum to 121.
    static constexpr std::array<float, 25> w{1,  2, 3, 2, 1,  2, 7, 11, 7, 2, 3, 11, 17,
                                             11, 3, 2, 7, 11, 7, 2, 1,  2, 3, 2, 1};
    set_preset(5, w);
    update_sum();
}

void convolution_kernel::set_sharpen3() {
    static constexpr std::array<float, 9> w{-2, 1, -2, 1, 4, 1, -2, 1, -2};
    set_preset(3, w);
    // The sum is fixed at 1 rather than computed, so convolve_plane leaves the weighted total
    // unscaled.
    sum = 1.0f;
}

void convolution_kernel::set_laplacian5() {
    static constexpr std::array<float, 25> w{0,  0,  -1, 0,  0,  0,  -1, -2, -1, 0,  -1, -2, 16,
                                             -2, -1, 0,  -1, -2, -1, 0,  0,  0,  -1, 0,  0};
    set_preset(5, w);
    sum = 0.0f;
}

void convolution_kernel::set_edge3() {
    static constexpr std::array<float, 9> w{-1, -1, -1, -1, 8, -1, -1, -1, -1};
    set_preset(3, w);
    sum = 0.0f;
}

void convolution_kernel::set_sobel_x() {
    static constexpr std::array<float, 9> w{-1, 0, 1, -2, 0, 2, -1, 0, 1};
    set_preset(3, w);
    sum = 1.0f;
}

void convolution_kernel::set_sobel_y() {
    static constexpr std::array<float, 9> w{1, 2, 1, 0, 0, 0, -1, -2, -1};
    set_preset(3, w);
    sum = 1.0f;
}

void convolution_kernel::set_cross_a() {
    static constexpr std::array<float, 4> w{1, 0, 0, -1};
    set_preset(2, w);
    sum = 1.0f;
}

void convolution_kernel::set_cross_b() {
    static constexpr std::array<float, 4> w{0, 1, -1, 0};
    set_preset(2, w);
    sum = 1.0f;
}

}  // namespace pix
