// Preparing the work images and running the per-pixel development.
#include "imaging/develop/development_processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/block_loops.h"
#include "imaging/develop/pixel_developer.h"
#include "imaging/histogram.h"
#include "imaging/parallel_rows.h"
#include "imaging/sample.h"

namespace pix {

namespace {

using sample::load16;
using sample::store16;

bool is_rgb8(pixel_type t) {
    return t == 3 || t == 5 || t == 7 || t == 8;
}
bool is_rgb16(pixel_type t) {
    return t == pixel_rgb16;
}
bool is_developable(pixel_type t) {
    return is_rgb8(t) || is_rgb16(t);
}

// True only for a non-empty area wholly inside the bitmap; the right and bottom edges are summed
// in 64 bits so a huge x or width cannot overflow int and pass the test.
bool fits(const rect& r, const bitmap& b) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 &&
           std::int64_t{r.x} + r.width <= b.width() && std::int64_t{r.y} + r.height <= b.height();
}

// A relaxed load only polls the flag and orders no other memory; callers check it between rows or
// samples, so stopping is never immediate.
bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Index n into 0..size-1: past the end it is reflected (the edge repeats),
// below 0 negated.
int reflect(int n, int size) {
    // Size 10: n = 10 gives 9, n = 11 gives 8, n = -1 gives 1; the clamp catches indices still
    // outside after one reflection, such as n = 25.
    if (n >= size) n = 2 * size - 1 - n;
    if (n < 0) n = -n;
    return std::clamp(n, 0, size - 1);
}

// 0..1 to a 16-bit work sample: 0 for v <= 0 or NaN, 65534 from 1 up.
std::uint16_t to_work_sample(float v) {
    // Written as !(v > 0) so a NaN also lands on 0; the top value 65534 is the same scale every
    // 16-bit work load here divides by.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 65534;
    return static_cast<std::uint16_t>(v * 65534.0f);
}

// Luminance 0..1 of one pixel of an 8-bit or 16-bit RGB layout, or of a grey
// 16-bit sample.
float luminance(pixel_type type, const std::uint8_t* p) {
    if (is_rgb8(type)) {
        // Integer weights in percent, truncated by the integer division before scaling: white
        // (255, 255, 255) gives 25500 / 100 = 255, so exactly 1.0.
        return static_cast<float>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100) / 255.0f;
    }
    if (type == pixel_grey16) return static_cast<float>(load16(p)) / 65534.0f;
    // The remaining case is 16-bit RGB, three samples two bytes apart, weighted like the 8-bit
    // path but in float and without truncation.
    return (0.3f * load16(p) + 0.59f * load16(p + 2) + 0.11f * load16(p + 4)) / 65534.0f;
}

// The luminance of the area (0, 0, w, h) of a source, row by row.
std::vector<float> luminance_plane(const bitmap& source, int w, int h) {
    // Holds only the top-left w x h area; callers have already checked w and h against the
    // source's size.
    std::vector<float> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const auto bpp = static_cast<std::size_t>(source.bytes_per_pixel());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = source.row(y);
        float* out = plane.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = luminance(source.type(), row + x * bpp);
    }
    return plane;
}

// Each output (j, i) is the weighted sum over the kernel window whose top-left corner is that
// pixel, not its centre, with reads past the right or bottom edge reflected back. The sum is
// divided by kernel.sum and stored as a work sample. An empty kernel leaves the destination
// untouched, and cancellation, polled once per row, leaves later rows as they were.
void convolve_plane(const convolution_kernel& kernel, const std::vector<float>& plane, int w, int h,
                    bitmap& destination, const std::atomic<bool>* cancel) {
    if (kernel.weights.empty()) return;
    for (int i = 0; i < h; ++i) {
        if (is_set(cancel)) return;
        std::uint8_t* out = destination.row(i);
        for (int j = 0; j < w; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < kernel.height; ++k) {
                const float* row = plane.data() + static_cast<std::size_t>(reflect(i + k, h)) * w;
                for (int l = 0; l < kernel.width; ++l) {
                    sum += row[reflect(j + l, w)] * kernel.weight(l, k);
                }
            }
            store16(out + 2 * j, to_work_sample(sum / kernel.sum));
        }
    }
}

// The destination must be grey 16-bit because convolve_plane writes two bytes a pixel, and both
// bitmaps must hold the w x h area.
bool convolution_fits(const bitmap& source, const bitmap& destination, int w, int h) {
    return w > 0 && h > 0 && !source.empty() && !destination.empty() &&
           destination.type() == pixel_grey16 && w <= source.width() && h <= source.height() &&
           w <= destination.width() && h <= destination.height();
}

// ---- moving pixels in and out of development blocks

// 16-bit RGB (6 bytes a pixel), each sample divided by `max`.
PIX_BLOCK_LOOPS void load_rgb16(const std::uint8_t* in, int n, float max, pixel_block& block) {
    // `max` is the source's largest sample value, so each channel comes out in 0..1.
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = in + 6 * i;
        block.red[i] = static_cast<float>(load16(p)) / max;
        block.green[i] = static_cast<float>(load16(p + 2)) / max;
        block.blue[i] = static_cast<float>(load16(p + 4)) / max;
    }
}

// 8-bit RGB layouts: the first three bytes of each pixel.
PIX_BLOCK_LOOPS void load_rgb8(const std::uint8_t* in, std::size_t bpp, int n, float max,
                               pixel_block& block) {
    // `bpp` may exceed 3; any bytes after the first three of a pixel are not read.
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = in + bpp * static_cast<std::size_t>(i);
        block.red[i] = static_cast<float>(p[0]) / max;
        block.green[i] = static_cast<float>(p[1]) / max;
        block.blue[i] = static_cast<float>(p[2]) / max;
    }
}

// Work-image values: grey 16-bit samples over 65534.
PIX_BLOCK_LOOPS void load_work(const std::uint8_t* in, int n, float* out) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(load16(in + 2 * i)) / 65534.0f;
}

// The developed channels (0..1) as trunc(value x max); alpha is not written.
PIX_BLOCK_LOOPS void store_rgb16(const pixel_block& block, float max, std::uint8_t* out) {
    const int n = block.count;
    for (int i = 0; i < n; ++i) {
        std::uint8_t* p = out + 6 * i;
        // The cast truncates toward zero instead of rounding, as in the 8-bit store below.
        store16(p, static_cast<std::uint16_t>(block.red[i] * max));
        store16(p + 2, static_cast<std::uint16_t>(block.green[i] * max));
        store16(p + 4, static_cast<std::uint16_t>(block.blue[i] * max));
    }
}

PIX_BLOCK_LOOPS void store_rgb8(const pixel_block& block, float max, std::size_t bpp,
                                std::uint8_t* out) {
    const int n = block.count;
    for (int i = 0; i < n; ++i) {
        std::uint8_t* p = out + bpp * static_cast<std::size_t>(i);
        // Truncated: a channel of 0.5 with max 255 gives 127.5, stored as 127; bytes after the
        // third keep their old content.
        p[0] = static_cast<std::uint8_t>(block.red[i] * max);
        p[1] = static_cast<std::uint8_t>(block.green[i] * max);
        p[2] = static_cast<std::uint8_t>(block.blue[i] * max);
    }
}

// ---- the colour-temperature table

struct cbcr {
    float cb;
    float cr;
};

// One entry per whole kelvin from 2000 to 10000, 8001 entries in all.
constexpr int first_kelvin = 2000;
constexpr int last_kelvin = 10000;
using temperature_table = std::array<cbcr, last_kelvin - first_kelvin + 1>;

const temperature_table& temperature_shifts() {
    // Built on the first call only; C++ makes concurrent first calls wait for that single
    // initialisation.
    static const temperature_table table = [] {
        temperature_table t{};
        const auto unit = [](double v) {
            // 0.003921569 is 1/255: each formula yields a 0..255 channel value, brought to 0..1
            // and clamped.
            const float f = static_cast<float>(v) * 0.003921569f;
            return std::clamp(f, 0.0f, 1.0f);
        };
        for (int k = first_kelvin; k <= last_kelvin; ++k) {
            const double T = k;
            const double p = std::pow(T, -1.5);
            const float red = unit(p * 5.61e7 + 148.0);
            const float green =
                unit(T <= 6500.0 ? std::log(T) * 100.04000091552734 - 623.5999755859375
                                 : p * 3.52e7 + 184.0);
            const float blue = unit(std::log(T) * 194.17999267578125 - 1448.5999755859375);
            // Each entry keeps only the Cb and Cr chroma of that colour, using the JPEG (JFIF)
            // RGB-to-YCbCr weights; luma is dropped.
            t[static_cast<std::size_t>(k - first_kelvin)] = {
                0.5f * blue - 0.3312f * green - 0.1687f * red,
                -0.0816f * blue - 0.4183f * green + 0.5f * red};
        }
        return t;
    }();
    return table;
}

// The table entry of a temperature; temperatures outside the table take the
// nearest end.
const cbcr& shift_of(double kelvin) {
    // Computed in float and clamped to 0..8000: 1500 K gives offset -500, held to 0 (the 2000 K
    // entry), and 6500.7 K gives index 4500 after truncation.
    const float offset = static_cast<float>(kelvin) - static_cast<float>(first_kelvin);
    const float held = std::clamp(offset, 0.0f, static_cast<float>(last_kelvin - first_kelvin));
    // std::clamp passes NaN through, so `held == held` sends a NaN temperature to the first entry
    // before the cast to an index.
    return temperature_shifts()[static_cast<std::size_t>(held == held ? held : 0.0f)];
}

}  // namespace

// ---- convolutions and masks

void convolve_luminance(const convolution_kernel& kernel, const bitmap& source, bitmap& destination,
                        int w, int h, const std::atomic<bool>* cancel) {
    // When sizes or types do not fit, nothing is written and the destination keeps its old
    // content.
    if (!convolution_fits(source, destination, w, h) || !is_developable(source.type())) return;
    convolve_plane(kernel, luminance_plane(source, w, h), w, h, destination, cancel);
}

void convolve_grey16(const convolution_kernel& kernel, const bitmap& source, bitmap& destination,
                     int w, int h, const std::atomic<bool>* cancel) {
    // luminance_plane's grey16 branch reads the single sample, so this convolves the grey values
    // themselves; prepare_sharpen uses it for its extra smoothing passes.
    if (!convolution_fits(source, destination, w, h) || source.type() != pixel_grey16) return;
    convolve_plane(kernel, luminance_plane(source, w, h), w, h, destination, cancel);
}

// The centre is ((w-1)/2, (h-1)/2) and f is the truncated distance from it to (m, m), m being the
// larger side. A positive midpoint starts the ramp at 0.75 cx and lengthens its end by midpoint
// percent of f; a zero or negative one starts it at cx plus that share and lengthens the end by a
// quarter of the start.
void build_vignette_mask(double midpoint, bitmap& destination, const std::atomic<bool>* cancel) {
    if (destination.empty() || destination.type() != pixel_grey16) return;
    const int w = destination.width();
    const int h = destination.height();
    const int cx = (w - 1) / 2;
    const int cy = (h - 1) / 2;
    const double m = std::max(w, h);
    // For 101 x 101: cx = cy = 50, m = 101, f = trunc(sqrt(51^2 + 51^2)) = 72; a midpoint of 50
    // gives g = 36, start 37.5 and limit 108.
    const double f = std::fabs(std::trunc(std::sqrt((m - cx) * (m - cx) + (m - cy) * (m - cy))));
    double g = midpoint / 100.0 * f;
    double start;
    if (midpoint > 0.0) {
        start = 0.75 * cx;
    } else {
        start = cx + g;
        g = 0.25 * start;
    }
    const double limit = f + g;
    // The ramp: 0 before `start`, then up to 255 at its last entry.
    const double reach = std::clamp(std::trunc(limit), 0.0, 1e7);
    const auto n = static_cast<std::size_t>(reach) + 1;
    std::vector<std::uint8_t> ramp(n, 0);
    // In the example n = 109 and span = 108 - 37.5 = 70.5; a ramp with no room after its start
    // (span <= 0) stays all 0.
    const double span = static_cast<double>(n - 1) - start;
    for (std::size_t j = 0; j < n; ++j) {
        if (static_cast<double>(j) < start || span <= 0.0) continue;
        const float q = static_cast<float>((static_cast<double>(j) - start) / span);
        // q x 255 truncated: distance 70 gives (70 - 37.5) / 70.5 x 255, about 117.5, stored as
        // 117.
        ramp[j] = static_cast<std::uint8_t>(std::clamp(q * 255.0f, 0.0f, 255.0f));
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = destination.row(y);
        for (int x = 0; x < w; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            // Whole-pixel distance from the centre, truncated; distances past the ramp take its
            // last entry.
            const auto d = static_cast<std::size_t>(std::trunc(std::sqrt(dx * dx + dy * dy)));
            // Multiplying by 256 spreads the 0..255 ramp over 16 bits, so the largest mask value
            // is 65280.
            store16(out + 2 * x, static_cast<std::uint16_t>(ramp[std::min(d, n - 1)] * 256));
        }
        // Cancellation is polled after each row; the rows below keep their old content.
        if (is_set(cancel)) return;
    }
}

namespace {

// A moving average of `a` values along a line: `at(n)` reads the value at
// position n (already reflected), `put(j, v)` writes output j.
template <typename At, typename Put>
void moving_average(int count, int first, int a, At at, Put put, const std::atomic<bool>* cancel) {
    // The window covers b positions on each side of the current one, which needs an odd `a`
    // (blur_window ensures it); for a = 5 the first output sums positions first-2 to first+2.
    const int b = (a - 1) / 2;
    float sum = 0.0f;
    for (int n = first - b; n <= first + b; ++n) sum += at(n);
    put(0, sum / static_cast<float>(a));
    for (int j = 1; j < count; ++j) {
        if (is_set(cancel)) return;
        // The window slides: the position entering on the right is added and the one leaving on
        // the left subtracted, so each output costs two reads whatever `a` is; float rounding
        // accumulates along the line.
        sum += at(first + j + b) - at(first + j - 1 - b);
        put(j, sum / static_cast<float>(a));
    }
}

// Radius 4.7 gives 4, then 5; below 3, NaN (both comparisons false) or from 1e6 up gives 3, and
// the upper bound keeps the int conversion defined.
int blur_window(float radius) {
    int a = radius >= 3.0f && radius < 1e6f ? static_cast<int>(radius) : 3;
    if (a % 2 == 0) ++a;
    return a;
}

}  // namespace

void box_blur_rows(const bitmap& source, int x0, int y0, bitmap& destination, const rect& area,
                   float radius, const std::atomic<bool>* cancel) {
    // Only the destination area must fit: source reads are reflected, so (x0, y0) and the window
    // may lie partly outside the source.
    if (source.empty() || !(is_developable(source.type()) || source.type() == pixel_grey16) ||
        destination.type() != pixel_grey16 || !fits(area, destination)) {
        return;
    }
    const int a = blur_window(radius);
    const auto bpp = source.bytes_per_pixel();
    for (int i = 0; i < area.height; ++i) {
        // Source row y0 + i, reflected into the source's height.
        const std::uint8_t* row = source.row(reflect(y0 + i, source.height()));
        // Output starts at the area's corner, two bytes a pixel.
        std::uint8_t* out = destination.row(area.y + i) + 2 * area.x;
        moving_average(
            area.width, x0, a,
            [&](int n) { return luminance(source.type(), row + reflect(n, source.width()) * bpp); },
            [&](int j, float v) { store16(out + 2 * j, to_work_sample(v)); }, cancel);
    }
}

void box_blur_columns(const bitmap& source, int x0, int y0, bitmap& destination, const rect& area,
                      float radius, const std::atomic<bool>* cancel) {
    // The source must already be grey 16-bit, such as the output of box_blur_rows.
    if (source.empty() || source.type() != pixel_grey16 || destination.type() != pixel_grey16 ||
        !fits(area, destination)) {
        return;
    }
    const int a = blur_window(radius);
    for (int j = 0; j < area.width; ++j) {
        // The source column is fixed per output column and reflected into the source's width.
        const int column = reflect(x0 + j, source.width());
        moving_average(
            area.height, y0, a,
            [&](int n) {
                return static_cast<float>(
                           load16(source.row(reflect(n, source.height())) + 2 * column)) /
                       65534.0f;
            },
            [&](int i, float v) {
                store16(destination.row(area.y + i) + 2 * (area.x + j), to_work_sample(v));
            },
            cancel);
    }
}

// ---- the processor

void development_processor::prepare() {
    rgb.set_band_types(source.type());
    rgb.reset();
    hsl.reset();
    const unsharp_mask_parameters& um = hsl.unsharp_mask;
    // Each stored value is one below the value just reset, so the equality tests in
    // prepare_sharpen and prepare_vignette fail on the next run and both work images are built
    // afresh.
    applied_unsharp = {um.radius - 1.0, um.amount - 1.0, um.threshold - 1.0};
    applied_vignetting = {hsl.vignetting_filter.amount, hsl.vignetting_filter.midpoint - 1.0};
}

void development_processor::prepare_sharpen() {
    unsharp_mask_parameters& um = hsl.unsharp_mask;
    // Only the radius is compared with what sharpen_image was built from; a disabled filter or an
    // amount that is not positive needs no image.
    if (applied_unsharp.radius == um.radius || !um.enabled || !(um.amount > 0.0)) return;
    if (source.empty() || !is_developable(source.type())) return;
    // The work image is laid out again only when missing or sized unlike the source; otherwise its
    // buffer is reused and overwritten.
    if (sharpen_image.empty() || sharpen_image.width() != source.width() ||
        sharpen_image.height() != source.height()) {
        if (!sharpen_image.layout(pixel_grey16, source.width(), source.height())) return;
    }
    convolution_kernel kernel;
    // A 3 x 3 smoothing kernel whose weights sum to 32, applied to the source's luminance.
    kernel.set_smooth3();
    const int w = source.width();
    const int h = source.height();
    convolve_luminance(kernel, source, sharpen_image, w, h, cancel_flag);
    // Tall images get one extra smoothing pass per full 1000 rows: h = 2500 gives 2 more. Each
    // pass copies the image into `pass` first so convolve_grey16 never reads pixels it is writing.
    if (h > 1000) {
        bitmap pass;
        for (int n = h / 1000; n > 0 && !cancelled(); --n) {
            if (!pass.copy_from(sharpen_image)) return;
            convolve_grey16(kernel, pass, sharpen_image, w, h, cancel_flag);
        }
    }
    // Recorded only after a finished build, so a cancelled build is done again on the next run.
    if (!cancelled()) applied_unsharp = {um.radius, um.amount, um.threshold};
}

void development_processor::prepare_vignette() {
    const vignetting_parameters& vg = hsl.vignetting_filter;
    // Only the midpoint decides a rebuild; a disabled filter or an amount of 0 leaves the old mask
    // as it is.
    if (applied_vignetting.midpoint == vg.midpoint || !vg.enabled || vg.amount == 0.0) return;
    if (source.empty()) return;
    if (vignette_image.empty() || vignette_image.width() != source.width() ||
        vignette_image.height() != source.height()) {
        if (!vignette_image.layout(pixel_grey16, source.width(), source.height())) return;
    }
    build_vignette_mask(vg.midpoint, vignette_image, cancel_flag);
    // Only the midpoint is recorded, matching the test above; a cancelled build stays unrecorded
    // and is redone.
    if (!cancelled()) applied_vignetting.midpoint = vg.midpoint;
}

void development_processor::prepare_white_balance() {
    // A temperature of 0 leaves the previous Cb/Cr offsets unchanged.
    if (hsl.temperature == 0.0) return;
    const cbcr& s = shift_of(source_temperature);
    const cbcr& t = shift_of(hsl.temperature);
    // The offsets are the chroma of the source temperature minus that of the target temperature.
    hsl.white_balance_cb = s.cb - t.cb;
    hsl.white_balance_cr = s.cr - t.cr;
}

void development_processor::run(const rect& source_area, bitmap& destination,
                                const rect& destination_area) {
    unsharp_mask_parameters& um = hsl.unsharp_mask;
    // A negative amount becomes softening with the same size and radius; a positive one forces the
    // radius to 0.5 before prepare_sharpen compares it.
    if (um.amount < 0.0) {
        hsl.soften.amount = std::fabs(um.amount);
        hsl.soften.radius = um.radius;
    } else if (um.amount > 0.0) {
        um.radius = 0.5;
    }
    prepare_sharpen();
    prepare_vignette();
    prepare_white_balance();

    // The tone values and the level slopes must be in `hsl` before the pixel developer is built
    // from it below.
    hsl.tone_enabled = rgb.enable_tone;
    hsl.gamma = rgb.gamma;
    hsl.highlights = rgb.highlights;
    hsl.shadows = rgb.shadows;
    hsl.contrast = rgb.contrast;
    const level_slopes slopes = prepare_level(hsl.levels);
    hsl.level_slope_low = slopes.low;
    hsl.level_slope_high = slopes.high;

    // These checks come after the preparation, so the work images and HSL values are updated even
    // when no pixel is developed.
    if (source.empty() || destination.empty() || !is_developable(source.type()) ||
        !is_developable(destination.type()) || !fits(source_area, source) ||
        !fits(destination_area, destination) || source_area.width != destination_area.width ||
        source_area.height != destination_area.height) {
        return;
    }

    // A work image is used only while its size matches the source, which a failed layout can
    // prevent.
    const bool use_sharpen = um.enabled && um.amount > 0.0 && um.radius > 0.0 &&
                             sharpen_image.width() == source.width() &&
                             sharpen_image.height() == source.height();
    const vignetting_parameters& vg = hsl.vignetting_filter;
    const bool use_vignette = vg.enabled && vg.amount != 0.0 &&
                              vignette_image.width() == source.width() &&
                              vignette_image.height() == source.height();

    const pixel_developer developer(hsl);
    const bool in16 = is_rgb16(source.type());
    const bool out16 = is_rgb16(destination.type());
    const float in_max = static_cast<float>(max_sample(source.type()));
    const float out_max = static_cast<float>(max_sample(destination.type()));
    const auto in_bpp = static_cast<std::size_t>(source.bytes_per_pixel());
    const auto out_bpp = static_cast<std::size_t>(destination.bytes_per_pixel());
    // Work-image rows are loaded only when the developer reports that it reads them.
    const bool sharpen = use_sharpen && developer.uses_sharpen();
    const bool vignette = use_vignette && developer.uses_vignette();

    // Rows are independent: bands of them are developed side by side, each
    // row in blocks of pixels.
    const auto develop_rows = [&](int first, int end) {
        // Each band has its own block; the sharpen and vignette lanes start at 0 so they hold
        // defined values when no work row is loaded.
        pixel_block block;
        std::fill_n(block.sharpen, pixel_block::capacity, 0.0f);
        std::fill_n(block.vignette, pixel_block::capacity, 0.0f);
        for (int r = first; r < end; ++r) {
            if (cancelled()) return;
            const int sy = source_area.y + r;
            // The work images share the source's size, so their rows are indexed by the source row
            // sy and source_area.x, not by destination coordinates.
            const std::uint8_t* in_row = source.row(sy) + source_area.x * in_bpp;
            std::uint8_t* out_row =
                destination.row(destination_area.y + r) + destination_area.x * out_bpp;
            const std::uint8_t* sharpen_row =
                sharpen ? sharpen_image.row(sy) + 2 * source_area.x : nullptr;
            const std::uint8_t* vignette_row =
                vignette ? vignette_image.row(sy) + 2 * source_area.x : nullptr;
            for (int c0 = 0; c0 < destination_area.width; c0 += pixel_block::capacity) {
                // n is what remains of the row, at most the block capacity, so only the last block
                // of a row can be partial.
                const int n = std::min(pixel_block::capacity, destination_area.width - c0);
                block.count = n;
                const std::uint8_t* in = in_row + static_cast<std::size_t>(c0) * in_bpp;
                if (in16) {
                    load_rgb16(in, n, in_max, block);
                } else {
                    load_rgb8(in, in_bpp, n, in_max, block);
                }
                if (sharpen_row) load_work(sharpen_row + 2 * c0, n, block.sharpen);
                if (vignette_row) load_work(vignette_row + 2 * c0, n, block.vignette);
                // The developer is const and shared by every band; only the band's own block
                // changes.
                developer.develop(block);
                std::uint8_t* out = out_row + static_cast<std::size_t>(c0) * out_bpp;
                if (out16) {
                    store_rgb16(block, out_max, out);
                } else {
                    store_rgb8(block, out_max, out_bpp, out);
                }
            }
        }
    };
    // The area's height and its width, as the work per row, go to for_each_row_band; each band
    // writes only its own destination rows.
    for_each_row_band(destination_area.height, static_cast<std::size_t>(destination_area.width),
                      develop_rows);
}

void development_processor::rebuild_rgb_bands() {
    // The band types must match the source before the bands are built for it.
    rgb.set_band_types(source.type());
    rgb.build_bands(source.type());
}

void development_processor::auto_level() {
    // Without automatic levels the level record keeps its values.
    if (!rgb.enable_auto_level || source.empty()) return;
    histogram_set set;
    set.shadow_level = 0;
    set.highlight_margin = 0;
    set.midtone_width = 32;
    build_histograms(source, 0, 0, source.width(), source.height(), 1.0f, set);
    double lower = 0.0;
    double upper = 1.0;
    // Both tails are cut at 1% of the grey histogram of the whole source.
    lower_percentile_fraction(set.grey, 0.01, lower);
    upper_percentile_fraction(set.grey, 0.01, upper);
    rgb.enable_level = true;
    rgb.rgb_level.in_black = lower;
    rgb.rgb_level.in_white = upper;
    // Midpoint halfway between the bounds: lower 0.05 and upper 0.9 give 0.475.
    rgb.rgb_level.midpoint = (upper - lower) * 0.5 + lower;
}

}  // namespace pix
