/*
 * Works out fit-inside or fill-and-crop geometry in single precision and scales with `resample` by
 * it. `side` keeps every truncated float in int range and `hold_to_cap` keeps the output within
 * max_pixel_count. `resize_to_box` sizes the destination from `compute_box_geometry`.
 * `fill_bitmap` keeps the destination's size and reports how much of the scaled source was cut
 * off.
 */
#include "imaging/box_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "imaging/resample.h"

namespace pix {

namespace {

// A truncated side held to 1 .. the largest int (NaN gives 1): nothing out of
// range reaches the conversion.
std::int64_t side(float v) {
    constexpr float most = 2147483520.0f;  // the largest float below 2^31
    // Written as a negated test so NaN fails it and lands on 1.
    if (!(v >= 1.0f)) return 1;
    return static_cast<std::int64_t>(std::min(v, most));
}

// Shrinks w x h, proportions kept, until it holds at most max_pixel_count pixels.
void hold_to_cap(std::int64_t& w, std::int64_t& h) {
    // Each side is below 2^31, so the product fits in 64 bits.
    if (w * h <= max_pixel_count) return;
    // One factor for both sides keeps the proportions, e.g. 32768 x 32768 gives f = 0.5 and 16384
    // x 16384, exactly 2^28.
    const double f = std::sqrt(static_cast<double>(max_pixel_count) /
                               (static_cast<double>(w) * static_cast<double>(h)));
    w = std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(w) * f));
    h = std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(h) * f));
    // Rounding in double can leave the product just over the cap; trimming the longer side a pixel
    // at a time finishes the job.
    while (w * h > max_pixel_count) {
        if (w >= h) {
            --w;
        } else {
            --h;
        }
    }
}

}  // namespace

int compute_box_geometry(int sw, int sh, int bw, int bh, const box_options& options,
                         rect& source_area, rect& output_area) {
    source_area = {};
    output_area = {};
    if (sw < 1 || sh < 1 || bw < 1 || bh < 1) return 0;
    // A 300 x 400 source in an 800 x 600 box is fitted into 600 x 800.
    if (options.allow_swap && sw < sh && bw > bh) std::swap(bw, bh);
    const float fsw = static_cast<float>(sw), fsh = static_cast<float>(sh);
    const float fbw = static_cast<float>(bw), fbh = static_cast<float>(bh);
    std::int64_t w = 0, h = 0;
    if (options.fit) {
        const auto by_width = [&] {
            w = bw;
            // The height follows the proportion, e.g. 4000 x 3000 into width 800: 3000 / (4000 /
            // 800) = 600.
            h = side(fsh / (fsw / fbw));
        };
        const auto by_height = [&] {
            w = side(fsw / (fsh / fbh));
            h = bh;
        };
        // A landscape source fills the width first; a square or portrait one fills the height
        // first.
        if (sw > sh) {
            by_width();
        } else {
            by_height();
        }
        if (!options.long_side_only) {
            // A first choice that overflows the other side is redone by that side, e.g. 1000 x 900
            // in 800 x 400: 800 x 720 is too high, so 444 x 400.
            if (w > bw) by_width();
            if (h > bh) by_height();
        }
        source_area = {0, 0, sw, sh};
    } else {
        // The larger scale makes the scaled source cover the box; the cropped area is the box
        // divided by it, held to the source, e.g. 4000 x 2000 into 1000 x 1000: s = 0.5, so a 2000
        // x 2000 area at (1000, 0).
        const float s = std::max(fbw / fsw, fbh / fsh);
        const int cw = static_cast<int>(std::min<std::int64_t>(side(fbw / s), sw));
        const int ch = static_cast<int>(std::min<std::int64_t>(side(fbh / s), sh));
        // An odd remainder is truncated, leaving the extra pixel on the right or bottom.
        source_area = {(sw - cw) / 2, (sh - ch) / 2, cw, ch};
        w = bw;
        h = bh;
    }
    // The fill path can exceed the cap too; only the output shrinks, and the cropped source area
    // is kept.
    hold_to_cap(w, h);
    output_area = {0, 0, static_cast<int>(w), static_cast<int>(h)};
    return output_area.width;
}

void resize_to_box(const bitmap& source, bitmap& destination, pixel_type type, int bw, int bh,
                   const box_options& options) {
    // Scaling a bitmap into itself is refused: laying it out could free the pixels being read.
    if (source.empty() || &source == &destination) return;
    rect from, to;
    if (compute_box_geometry(source.width(), source.height(), bw, bh, options, from, to) < 1)
        return;
    // A destination already of the right type and size keeps its buffer.
    if (destination.empty() || destination.type() != type || destination.width() != to.width ||
        destination.height() != to.height) {
        // A failed layout leaves the destination empty and nothing is drawn.
        if (!destination.layout(type, to.width, to.height)) return;
    }
    resample(source, from.x, from.y, from.width, from.height, destination, 0, 0, to.width,
             to.height);
}

rect fill_bitmap(const bitmap& source, bitmap& destination) {
    if (source.empty() || destination.empty() || &source == &destination) return {};
    const int sw = source.width(), sh = source.height();
    const int dw = destination.width(), dh = destination.height();
    const float fsw = static_cast<float>(sw), fsh = static_cast<float>(sh);
    const float fdw = static_cast<float>(dw), fdh = static_cast<float>(dh);
    // Same cover scale as the fill geometry, but the destination's size is fixed beforehand.
    const float s = std::max(fdw / fsw, fdh / fsh);
    const int cw = static_cast<int>(std::min<std::int64_t>(side(fdw / s), sw));
    const int ch = static_cast<int>(std::min<std::int64_t>(side(fdh / s), sh));
    const int x = (sw - cw) / 2, y = (sh - ch) / 2;
    resample(source, x, y, cw, ch, destination, 0, 0, dw, dh);
    // Truncated, held to 0 .. the largest int.
    const auto part = [](float v) { return v >= 1.0f ? static_cast<int>(side(v)) : 0; };
    // For 4000 x 2000 into 1000 x 1000: s = 0.5, x = 1000, y = 0, giving {500, 0, 1000, 0}; a zero
    // or negative excess becomes 0.
    return {part(static_cast<float>(x) * s), part(static_cast<float>(y) * s), part(fsw * s - fdw),
            part(s * fsh - fdh)};
}

}  // namespace pix
