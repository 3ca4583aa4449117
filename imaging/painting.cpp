/*
 * Pixel helpers for 8-bit bitmaps. Each one first checks the bitmap's type or bytes per pixel and
 * returns without change when it does not fit. Rectangle bounds go through clip, which works in 64
 * bits so that start plus length cannot overflow int before being cut to the bitmap; the blend
 * computes its overlap the same way. read_first_pixel is the only function that reads a file,
 * going through read_image and then convert_pixels.
 */
#include "imaging/painting.h"

#include <algorithm>
#include <cstring>

#include "imaging/convert.h"
#include "imaging/image_file.h"

namespace pix {

namespace {

// The half-open range [first, end) of a span of `length` from `start`, cut to 0..limit.
struct span_range {
    int first = 0;
    int end = 0;
    bool empty() const { return first >= end; }
};
span_range clip(std::int64_t start, std::int64_t length, int limit) {
    // A negative length counts as empty. For example, start -3, length 10 and limit 5 give [0, 5).
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    const std::int64_t end =
        std::min<std::int64_t>(start + std::max<std::int64_t>(length, 0), limit);
    if (first >= end) return {};
    return {static_cast<int>(first), static_cast<int>(end)};
}

// Assumes 4 bytes per pixel and an in-range position; every caller checks both before calling.
void put(bitmap& image, int x, int y, const pixel4& colour) {
    std::memcpy(image.row(y) + static_cast<std::size_t>(x) * 4, colour.data(), 4);
}

// Examples: d 200 and l 100 give 25600 / 111 = 230; d 64 and l 100 give 255 - 310, which clamps to
// 0.
int vivid(int d, int l) {
    if (d >= 128) return std::min(255, l * 256 / (511 - 2 * d));
    if (d >= 1) return std::max(0, 255 - (255 - l) * 256 / (2 * d));
    return 0;
}

}  // namespace

void fill_rect(bitmap& image, int x, int y, int width, int height, const pixel4& colour) {
    if (image.empty() || image.bytes_per_pixel() != 4) return;
    const span_range cols = clip(x, width, image.width());
    const span_range rows = clip(y, height, image.height());
    if (cols.empty() || rows.empty()) return;
    // The first clipped row is painted pixel by pixel. It then serves as the template that one
    // memcpy copies into each later row.
    std::uint8_t* first = image.row(rows.first) + static_cast<std::size_t>(cols.first) * 4;
    for (int c = cols.first; c < cols.end; ++c) put(image, c, rows.first, colour);
    const std::size_t run = static_cast<std::size_t>(cols.end - cols.first) * 4;
    for (int r = rows.first + 1; r < rows.end; ++r)
        std::memcpy(image.row(r) + static_cast<std::size_t>(cols.first) * 4, first, run);
}

void draw_rect_outline(const pixel4& colour, int x0, int y0, int x1, int y1, bitmap& image) {
    if (image.empty() || image.bytes_per_pixel() != 4) return;
    const int w = image.width(), h = image.height();
    // The lengths are computed in 64 bits so that x1 - x0 + 1 cannot overflow. With x1 below x0
    // the span is empty, so the horizontal edges draw nothing, but the vertical edges still do.
    const span_range cols = clip(x0, std::int64_t{x1} - x0 + 1, w);
    const span_range rows = clip(y0, std::int64_t{y1} - y0 + 1, h);
    // An edge that lies outside the bitmap is skipped entirely; an edge inside it is drawn only
    // over the clipped span. When y0 equals y1, the same row is written twice.
    for (int y : {y0, y1}) {
        if (y < 0 || y >= h) continue;
        for (int c = cols.first; c < cols.end; ++c) put(image, c, y, colour);
    }
    for (int x : {x0, x1}) {
        if (x < 0 || x >= w) continue;
        for (int r = rows.first; r < rows.end; ++r) put(image, x, r, colour);
    }
}

void blend_pixel(const pixel4& source, pixel4& destination) {
    const unsigned a = source[3];
    // The shift divides by 256 rather than 255. For example, a source byte of 255 with alpha 255
    // over 0 gives 65025 >> 8 = 254.
    for (int c = 0; c < 3; ++c)
        destination[c] =
            static_cast<std::uint8_t>((source[c] * a + destination[c] * (255 - a)) >> 8);
    destination[3] = 255;
}

void blend_vivid_light(const bitmap& layer, const rect& layer_area, bitmap& destination,
                       const rect& destination_area) {
    if (layer.empty() || destination.empty() || layer.bytes_per_pixel() != 4 ||
        destination.bytes_per_pixel() != 4)
        return;
    // The common size, then the steps from the origins that stay inside both bitmaps.
    const std::int64_t w = std::min(layer_area.width, destination_area.width);
    const std::int64_t h = std::min(layer_area.height, destination_area.height);
    const std::int64_t lx = layer_area.x, ly = layer_area.y;
    const std::int64_t dx = destination_area.x, dy = destination_area.y;
    // The range of i keeps both lx + i and dx + i inside their widths. For example, lx -3, dx 10,
    // w 20, a layer 50 wide and a destination 25 wide give i0 3 and i1 min(20, 53, 15) = 15.
    const std::int64_t i0 = std::max({std::int64_t{0}, -lx, -dx});
    const std::int64_t i1 = std::min({w, layer.width() - lx, destination.width() - dx});
    const std::int64_t j0 = std::max({std::int64_t{0}, -ly, -dy});
    const std::int64_t j1 = std::min({h, layer.height() - ly, destination.height() - dy});
    for (std::int64_t j = j0; j < j1; ++j) {
        const std::uint8_t* l = layer.row(static_cast<int>(ly + j));
        std::uint8_t* d = destination.row(static_cast<int>(dy + j));
        for (std::int64_t i = i0; i < i1; ++i) {
            const std::uint8_t* lp = l + static_cast<std::size_t>(lx + i) * 4;
            std::uint8_t* dp = d + static_cast<std::size_t>(dx + i) * 4;
            // The alpha byte goes through the same formula as the colour bytes.
            for (int c = 0; c < 4; ++c) dp[c] = static_cast<std::uint8_t>(vivid(dp[c], lp[c]));
        }
    }
}

void make_grey(bitmap& image) {
    if (image.empty() || image.type() != pixel_rgba8) return;
    std::uint8_t* p = image.pixels();
    for (std::size_t i = 0; i < image.pixel_count(); ++i, p += 4) {
        // The weights add up to 100, so the result stays within 0..255. For example, (255, 0, 0)
        // gives 7650 / 100 = 76.
        const auto grey = static_cast<std::uint8_t>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100);
        p[0] = p[1] = p[2] = grey;
    }
}

void mark_clipping(bitmap& image, bool highlights, bool shadows) {
    if (image.empty() || image.type() != pixel_rgba8) return;
    std::uint8_t* p = image.pixels();
    for (std::size_t i = 0; i < image.pixel_count(); ++i, p += 4) {
        // A white pixel becomes (255, 0, 0), which then fails the black test, so one pixel is
        // never marked twice.
        if (highlights && p[0] == 255 && p[1] == 255 && p[2] == 255) {
            p[1] = p[2] = 0;
        }
        if (shadows && p[0] == 0 && p[1] == 0 && p[2] == 0) p[2] = 255;
    }
}

int average_5x5(const bitmap& image, int x, int y, std::span<std::uint8_t, 3> out) {
    if (image.empty()) return 0;
    switch (image.type()) {
        case pixel_rgb8:
        case pixel_rgba8:
        case pixel_rgbx8:
        case pixel_rgbx8_b:
            break;
        default:
            return 0;
    }
    // Columns and rows x - 2 to x + 2 are cut to the bitmap; at corner (0, 0) the count is 9.
    const span_range cols = clip(std::int64_t{x} - 2, 5, image.width());
    const span_range rows = clip(std::int64_t{y} - 2, 5, image.height());
    // Each sum is at most 25 x 255, which fits easily in unsigned.
    unsigned sum[3] = {0, 0, 0};
    int count = 0;
    const std::size_t bpp = static_cast<std::size_t>(image.bytes_per_pixel());
    for (int r = rows.first; r < rows.end; ++r)
        for (int c = cols.first; c < cols.end; ++c, ++count) {
            // The stride comes from bytes_per_pixel, so 3- and 4-byte layouts both step correctly;
            // only the first three bytes are summed.
            const std::uint8_t* p = image.row(r) + c * bpp;
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
        }
    if (count > 0)
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(sum[k] / count);
    return count;
}

void read_first_pixel(const std::string& path, pixel4& out) {
    read_image_options options;
    options.size = 0;
    options.wanted_pixel_type = static_cast<int>(pixel_rgba8);
    // A failed read leaves the result empty, which is checked below.
    (void)read_image(path, options, false);
    // The decoded bitmap is left in options.result.
    const bitmap& image = options.result;
    if (image.empty()) return;
    pixel4 first;
    // Only one pixel is converted, and out is written only when the conversion succeeds.
    if (convert_pixels(image.type(), image.pixels(), pixel_rgba8, first.data(), 1)) out = first;
}

}  // namespace pix
