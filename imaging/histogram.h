// Histograms of the 8-bit R, G, B and grey values of a bitmap rectangle, the
// shadow / highlight / midtone statistics gathered with them, the cut points
// and percentiles of automatic levels, and a bar-graph drawing of one histogram.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/bitmap.h"

namespace pix {

struct histogram {
    std::uint32_t minimum_bin = 0;  // first bin with the smallest count
    std::uint32_t maximum_bin = 0;  // first bin with the largest count
    std::uint32_t mean = 0;         // sum of bin x count over the total, truncated
    std::uint32_t spare = 0;
    std::uint32_t bin_count = 0;    // 256 once built
    std::uint32_t total = 0;        // pixels sampled
    std::array<std::uint32_t, 256> bins{};
};

struct histogram_set {
    std::uint32_t shadow_level = 0;      // grey <= it: shadow
    std::uint32_t highlight_margin = 0;  // grey >= 255 - it: highlight
    std::uint32_t midtone_width = 0;     // 128 - it <= grey <= 128 + it: midtone
    std::uint32_t classified_count = 0;
    std::uint32_t shadow_count = 0;
    std::uint32_t highlight_count = 0;
    std::uint32_t midtone_count = 0;
    float shadow_percentage = 0.0f;
    float highlight_percentage = 0.0f;
    float midtone_percentage = 0.0f;
    histogram red, green, blue;
    histogram grey;  // non-black pixels only (its total counts them all)
    histogram red_reversed, green_reversed, blue_reversed;  // bin i: value 255 - i
};

// Fills every histogram of `set` from the rectangle (x, y, w, h) of `source`
// sampled at `scale` in both directions. Everything but the three levels is
// reset first, so a set can be reused.
void build_histograms(const bitmap& source, int x, int y, int w, int h, float scale,
                      histogram_set& set);

// Minimum bin, maximum bin and mean from the bins and the total.
void compute_histogram_stats(histogram& h);

// Cut points for automatic levels: with t = trunc(total x fraction), `low` is
// the first non-empty bin from the bottom at which the running sum exceeds t,
// `high` the first from the top (bin 0 never examined). Each is left unchanged
// when there is none.
void find_histogram_range(const histogram& h, double fraction, unsigned& low, int& high);

// The first bin from the bottom (0 when none) or from the top down to bin 1
// (255 when none) at which the running count exceeds trunc(total x fraction).
int lower_percentile_bin(const histogram& h, float fraction);
int upper_percentile_bin(const histogram& h, float fraction);
// The same bins i reported as max(i - 1, 0) / bin count; `out` unchanged when none.
void lower_percentile_fraction(const histogram& h, double fraction, double& out);
void upper_percentile_fraction(const histogram& h, double fraction, double& out);

enum grey_class : int { grey_other = 0, grey_shadow = 1, grey_highlight = 2, grey_midtone = 3 };

grey_class classify_grey(const histogram_set& set, std::uint8_t grey);
// Classifies, counts and updates the three percentages.
void count_grey(histogram_set& set, std::uint8_t grey);
// As above for one pixel of any type, taken to grey by pixel conversion
// (a type without a grey conversion counts as grey 0).
grey_class classify_pixel(const histogram_set& set, pixel_type type, const std::uint8_t* pixel);
void count_pixel(histogram_set& set, pixel_type type, const std::uint8_t* pixel);

void update_shadow_percentage(histogram_set& set);
void update_highlight_percentage(histogram_set& set);
void update_midtone_percentage(histogram_set& set);

// Draws `h` as bars, bottom up, into an RGBA 8-bit bitmap, coloured along a
// gradient from `start` to `end`; other bitmaps and empty histograms are left alone.
void draw_histogram(const histogram& h, const std::array<std::uint8_t, 4>& start,
                    const std::array<std::uint8_t, 4>& end, bitmap& target);

}  // namespace pix
