// Histograms, clipping statistics, percentiles and the histogram drawing.
#include "imaging/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/convert.h"
#include "imaging/pixel_view.h"

namespace pix {

namespace {

// Each histogram's bins array is indexed 0 to 255; a larger bin_count is capped to this by
// last_bin.
constexpr std::uint32_t bins_per_histogram = 256;

// Index of the last bin a scan may look at; -1 for a histogram with no bins.
int last_bin(const histogram& h) {
    // For example, a bin_count of 0 gives -1, so every scan loop is skipped; a bin_count of 300
    // gives 255.
    return static_cast<int>(std::min(h.bin_count, bins_per_histogram)) - 1;
}

// The first bin from the bottom at which the running sum exceeds `threshold`
// (only non-empty bins when `non_empty`); -1 when none.
int first_from_bottom(const histogram& h, double threshold, bool non_empty) {
    std::uint64_t sum = 0;
    for (int i = 0; i <= last_bin(h); ++i) {
        const std::uint32_t n = h.bins[static_cast<std::size_t>(i)];
        sum += n;
        // With a threshold of 0 or more, the sum first exceeds it at a non-empty bin anyway. The
        // non_empty test only changes the result for a negative threshold, where plain mode
        // returns bin 0 even if it is empty.
        if ((!non_empty || n != 0) && static_cast<double>(sum) > threshold) return i;
    }
    return -1;
}

// As above from the top down to bin 1.
int first_from_top(const histogram& h, double threshold, bool non_empty) {
    std::uint64_t sum = 0;
    // Bin 0 is never returned from this direction; when the sum never exceeds the threshold, the
    // result is -1.
    for (int i = last_bin(h); i >= 1; --i) {
        const std::uint32_t n = h.bins[static_cast<std::size_t>(i)];
        sum += n;
        if ((!non_empty || n != 0) && static_cast<double>(sum) > threshold) return i;
    }
    return -1;
}

// trunc(float(total) x fraction).
double percentile_threshold(const histogram& h, double fraction) {
    // The total passes through float, so totals above 2^24 lose low bits: 16777217 becomes
    // 16777216. A fraction of 0.01 then gives trunc(167772.16), which is 167772.
    return std::trunc(static_cast<double>(static_cast<float>(h.total)) * fraction);
}

double bin_fraction(const histogram& h, int bin) {
    // Bins 0 and 1 both map to 0. With 256 bins, bin 129 maps to 128/256, which is 0.5.
    return static_cast<double>(std::max(bin - 1, 0)) / static_cast<double>(h.bin_count);
}

float percentage(std::uint32_t count, std::uint32_t classified) {
    return static_cast<float>(count) * (100.0f / static_cast<float>(classified));
}

// The pixels of view row j, one after the other (a fixed copy size for the
// common pixel sizes).
template <std::size_t N>
void gather_row(const pixel_view_iterator& view, int j, std::uint8_t* out) {
    // A compile-time N gives memcpy a fixed size for each pixel of the row.
    for (int i = 0; i < view.width(); ++i, out += N) std::memcpy(out, view.at(i, j), N);
}

void gather_row(const pixel_view_iterator& view, int j, std::size_t bpp, std::uint8_t* out) {
    switch (bpp) {
        case 3:
            return gather_row<3>(view, j, out);
        case 4:
            return gather_row<4>(view, j, out);
        case 6:
            return gather_row<6>(view, j, out);
        case 8:
            return gather_row<8>(view, j, out);
        default:
            // Any other pixel size copies bpp bytes per pixel.
            for (int i = 0; i < view.width(); ++i, out += bpp) std::memcpy(out, view.at(i, j), bpp);
    }
}

void reset_histogram(histogram& h) { h = histogram{}; }

void reverse_into(const histogram& from, histogram& to) {
    // The mirror is fixed at 256 bins: reversed bin i receives original bin 255 - i.
    for (std::size_t i = 0; i < bins_per_histogram; ++i) to.bins[i] = from.bins[255 - i];
}

}  // namespace

void compute_histogram_stats(histogram& h) {
    // Strict comparisons keep the lowest bin on ties. The minimum search starts at total, so
    // minimum_bin stays 0 unless some bin holds fewer than total. Mean is the floored weighted
    // average: 10 counts in bin 0 and 10 in bin 255 give 2550 / 20, which is 127.
    h.minimum_bin = h.maximum_bin = 0;
    std::uint32_t smallest = h.total;
    std::uint32_t largest = 0;
    std::uint64_t weighted = 0;  // up to 255 x 2^32: 64 bits
    for (int i = 0; i <= last_bin(h); ++i) {
        const std::uint32_t n = h.bins[static_cast<std::size_t>(i)];
        if (n < smallest) {
            smallest = n;
            h.minimum_bin = static_cast<std::uint32_t>(i);
        }
        if (n > largest) {
            largest = n;
            h.maximum_bin = static_cast<std::uint32_t>(i);
        }
        weighted += static_cast<std::uint64_t>(i) * n;
    }
    h.mean = h.total == 0 ? 0 : static_cast<std::uint32_t>(weighted / h.total);
}

void build_histograms(const bitmap& source, int x, int y, int w, int h, float scale,
                      histogram_set& set) {
    const pixel_view_iterator view(source, x, y, w, h, scale, scale);
    // These counters are reset here because count_grey only ever adds to them.
    set.classified_count = set.shadow_count = set.highlight_count = set.midtone_count = 0;
    set.shadow_percentage = set.highlight_percentage = set.midtone_percentage = 0.0f;
    histogram* all[] = {&set.red,          &set.green,          &set.blue,         &set.grey,
                        &set.red_reversed, &set.green_reversed, &set.blue_reversed};
    for (histogram* one : all) reset_histogram(*one);

    // Each view row's pixels are gathered and converted together; a type
    // without an RGB or grey form counts as black.
    const pixel_type type = source.type();
    const bool has_rgb = conversion_supported(type, pixel_rgb8);
    const bool has_grey = conversion_supported(type, pixel_grey8);
    const auto count = static_cast<std::size_t>(std::max(view.width(), 0));
    const auto bpp = static_cast<std::size_t>(source.bytes_per_pixel());
    std::vector<std::uint8_t> gathered(count * bpp);
    // Zero-filled buffers make a type that cannot convert count as black, in bin 0 of each
    // channel.
    std::vector<std::uint8_t> rgb(count * 3, 0);
    std::vector<std::uint8_t> grey(count, 0);
    for (int j = 0; j < view.height(); ++j) {
        gather_row(view, j, bpp, gathered.data());
        // Every type counted here converts to RGB and grey; the rows start at zero anyway.
        if (has_rgb)
            (void)convert_pixels(type, gathered.data(), pixel_rgb8, rgb.data(), view.width());
        if (has_grey)
            (void)convert_pixels(type, gathered.data(), pixel_grey8, grey.data(), view.width());
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* c = rgb.data() + 3 * i;
            ++set.red.bins[c[0]];
            ++set.green.bins[c[1]];
            ++set.blue.bins[c[2]];
            // Pixels whose RGB is all zero are left out of the grey bins, yet grey.total below
            // still counts them, and count_grey still classifies every pixel.
            if (c[0] + c[1] + c[2] != 0) ++set.grey.bins[grey[i]];
            // The three percentages are recomputed for every pixel, so they are current once the
            // loop ends.
            count_grey(set, grey[i]);
        }
    }
    reverse_into(set.red, set.red_reversed);
    reverse_into(set.green, set.green_reversed);
    reverse_into(set.blue, set.blue_reversed);

    // A view holds at most max_pixel_count (2^28) pixels: the total fits.
    const auto sampled = static_cast<std::uint32_t>(view.width()) *
                         static_cast<std::uint32_t>(view.height());
    for (histogram* one : all) {
        one->bin_count = bins_per_histogram;
        // Totals are set only after counting, because compute_histogram_stats needs them for the
        // mean.
        one->total = sampled;
        compute_histogram_stats(*one);
    }
}

void find_histogram_range(const histogram& h, double fraction, unsigned& low, int& high) {
    // Unlike the percentile functions, this uses the total directly without the float rounding.
    // low and high keep their caller's values when no non-empty bin passes.
    const double t = std::trunc(static_cast<double>(h.total) * fraction);
    if (const int i = first_from_bottom(h, t, true); i >= 0) low = static_cast<unsigned>(i);
    if (const int i = first_from_top(h, t, true); i >= 0) high = i;
}

int lower_percentile_bin(const histogram& h, float fraction) {
    const int i = first_from_bottom(h, percentile_threshold(h, fraction), false);
    // When nothing passes, the results default to 0 here and 255 for the upper bin.
    return i >= 0 ? i : 0;
}

int upper_percentile_bin(const histogram& h, float fraction) {
    const int i = first_from_top(h, percentile_threshold(h, fraction), false);
    return i >= 0 ? i : 255;
}

void lower_percentile_fraction(const histogram& h, double fraction, double& out) {
    const int i = first_from_bottom(h, percentile_threshold(h, fraction), false);
    // out keeps its previous value when no bin passes.
    if (i >= 0) out = bin_fraction(h, i);
}

void upper_percentile_fraction(const histogram& h, double fraction, double& out) {
    const int i = first_from_top(h, percentile_threshold(h, fraction), false);
    if (i >= 0) out = bin_fraction(h, i);
}

grey_class classify_grey(const histogram_set& set, std::uint8_t grey) {
    // Signed 64-bit arithmetic keeps 255 - margin and 128 - half from wrapping when the fields are
    // large.
    const std::int64_t g = grey;
    const std::int64_t half = set.midtone_width;
    // Highlight is tested first, so it wins any overlap with shadow. For example, with margin 5,
    // shadow_level 20 and midtone_width 10: grey 250 is highlight, 20 is shadow, 135 is midtone
    // and 100 is other.
    if (g >= 255 - static_cast<std::int64_t>(set.highlight_margin)) return grey_highlight;
    if (g <= static_cast<std::int64_t>(set.shadow_level)) return grey_shadow;
    if (g >= 128 - half && g <= 128 + half) return grey_midtone;
    return grey_other;
}

void count_grey(histogram_set& set, std::uint8_t grey) {
    ++set.classified_count;
    switch (classify_grey(set, grey)) {
        case grey_shadow: ++set.shadow_count; break;
        case grey_highlight: ++set.highlight_count; break;
        case grey_midtone: ++set.midtone_count; break;
        case grey_other: break;
    }
    update_shadow_percentage(set);
    update_highlight_percentage(set);
    update_midtone_percentage(set);
}

namespace {
std::uint8_t grey_of(pixel_type type, const std::uint8_t* pixel) {
    std::uint8_t grey = 0;
    // An unsupported type leaves the grey at zero.
    (void)convert_pixels(type, pixel, pixel_grey8, &grey, 1);
    return grey;
}
}  // namespace

grey_class classify_pixel(const histogram_set& set, pixel_type type, const std::uint8_t* pixel) {
    return classify_grey(set, grey_of(type, pixel));
}

void count_pixel(histogram_set& set, pixel_type type, const std::uint8_t* pixel) {
    count_grey(set, grey_of(type, pixel));
}

void update_shadow_percentage(histogram_set& set) {
    set.shadow_percentage = percentage(set.shadow_count, set.classified_count);
}
void update_highlight_percentage(histogram_set& set) {
    set.highlight_percentage = percentage(set.highlight_count, set.classified_count);
}
void update_midtone_percentage(histogram_set& set) {
    set.midtone_percentage = percentage(set.midtone_count, set.classified_count);
}

void draw_histogram(const histogram& h, const std::array<std::uint8_t, 4>& start,
                    const std::array<std::uint8_t, 4>& end, bitmap& target) {
    const int bins = last_bin(h) + 1;
    if (target.empty() || target.type() != pixel_rgba8 || bins < 1) return;
    const int width = target.width();
    const int height = target.height();

    // The scale reference: the largest inner count (the five bins at each end
    // are left out, they hold the clipped values).
    std::uint32_t m = 0;
    // For 10 bins or fewer this loop is empty and m stays 0.
    for (int i = 5; i <= bins - 6; ++i) m = std::max(m, h.bins[static_cast<std::size_t>(i)]);

    const float fwidth = static_cast<float>(width);
    const float bins_per_column = static_cast<float>(bins) / fwidth;
    const float bar_scale = m == 0 ? 0.0f : static_cast<float>(height) / static_cast<float>(m);
    for (int i = 0; i < width; ++i) {
        std::uint8_t colour[4];
        for (int c = 0; c < 4; ++c) {
            // The colour moves linearly across the columns. For a channel going from 0 to 255 over
            // 256 columns, column 255 gets trunc(254.0...), which is 254.
            const float step = (static_cast<float>(end[c]) - static_cast<float>(start[c])) / fwidth;
            const float v = static_cast<float>(start[c]) + std::trunc(step * static_cast<float>(i));
            colour[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
        // Columns sample a single bin each rather than summing: with 256 bins over 128 columns,
        // column i shows bin 2i only.
        const int bin = std::min(static_cast<int>(static_cast<float>(i) * bins_per_column), bins - 1);
        const std::uint32_t count = h.bins[static_cast<std::size_t>(bin)];
        int bar = height - 1;
        if (m != 0) {
            const float scaled = static_cast<float>(count) * bar_scale;
            // Bars are capped at height - 1, and a non-empty bin always gets at least one pixel
            // even if its scaled height rounds to 0.
            bar = scaled >= static_cast<float>(height - 1) ? height - 1 : static_cast<int>(scaled);
            if (count != 0) bar = std::max(bar, 1);
        } else if (bins > 10 && count == 0) {
            bar = 0;  // no inner counts to scale by: full bars for the counted bins only
        }
        for (int k = 0; k < bar; ++k) {
            // Bars are filled from the bottom row upward; because a bar is at most height - 1, the
            // top row is never painted.
            std::uint8_t* p = target.row(height - 1 - k) + static_cast<std::size_t>(i) * 4;
            std::copy(colour, colour + 4, p);
        }
    }
}

}  // namespace pix
