// Bilinear and box resampling, one loop per pixel-type pair with the formats
// fixed at compile time, and the centred aspect crops.
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/resample_formats.h"
#include "imaging/sample.h"

namespace pix {

namespace {

using namespace pix::sample;
using namespace pix::resampling;

// The part of the target rectangle that is written, and the scale factors.
struct area {
    // Clipped to the target: with target width 100, dx 90 and dw 50, cols is min(50, 100 - 90) =
    // 10, so only ten columns are written although the scale still uses dw.
    int cols = 0, rows = 0;
    float scale_x = 0, scale_y = 0;  // dw / sw and dh / sh
};

// False, leaving the target untouched, for a source that is also the target, an empty bitmap, a
// negative offset, a size below one, or a clip that leaves nothing. The clip is taken in 64-bit so
// that width minus dx cannot overflow. The scales come from a double division: dw 200 over sw 400
// gives 0.5.
bool written_area(const bitmap& source, int sw, int sh, const bitmap& target, int dx, int dy,
                  int dw, int dh, area& a) {
    // The same bitmap as both ends is refused, since writing would change samples still to be
    // read.
    if (&source == &target || source.empty() || target.empty()) return false;
    if (dx < 0 || dy < 0 || dw < 1 || dh < 1 || sw < 1 || sh < 1) return false;
    a.cols = static_cast<int>(std::min<std::int64_t>(dw, std::int64_t{target.width()} - dx));
    a.rows = static_cast<int>(std::min<std::int64_t>(dh, std::int64_t{target.height()} - dy));
    if (a.cols < 1 || a.rows < 1) return false;
    a.scale_x = static_cast<float>(static_cast<double>(dw) / sw);
    a.scale_y = static_cast<float>(static_cast<double>(dh) / sh);
    return true;
}

// ---- bilinear

// Where a target column (or row) samples the source.
struct sample_point {
    bool inside;       // the point lies inside the source
    std::size_t near;  // floor index (bytes for columns, rows for rows)
    std::size_t far;   // ceil index, mirrored
    float t;           // fraction toward far
};

// Maps a source coordinate to its two neighbours and the weight between them. The negated test
// also catches NaN, which lands outside. For f = 3.25 and n = 10: near 3, far mirror(4, 10), t
// 0.25. At a whole f, floor and ceil agree and t is 0. For f in (n - 1, n), ceil gives n, past the
// last index, which is why far goes through mirror.
sample_point locate(float f, int n) {
    if (!(f >= 0.0f && f < static_cast<float>(n))) return {false, 0, 0, 0.0f};
    const auto lo = static_cast<std::int64_t>(std::floor(f));
    const auto hi = static_cast<std::int64_t>(std::ceil(f));
    return {true, static_cast<std::size_t>(std::min<std::int64_t>(lo, n - 1)),
            static_cast<std::size_t>(mirror(hi, n)), f - std::trunc(f)};
}

// skip leaves the target pixel as it was. white writes 255 to three bytes. grey writes four bytes
// (alpha 255), so it suits only four-byte targets.
enum class outside { skip, white, grey };

// The formats, the background and the alpha and cancel handling are template arguments, so the
// per-pixel loop has no runtime branch on them. Columns are located once per call, rows once per
// row. A cancel returns at once, leaving the rows before it written and the current row written in
// part.
template <class S, class D, outside Bg, bool KeepAlpha, bool Cancellable>
void bilinear(const bitmap& s, int sx, int sy, bitmap& d, int dx, int dy, const area& a,
              const std::atomic<bool>* cancel) {
    // May throw std::bad_alloc, which resample_bilinear catches before anything is written.
    std::vector<sample_point> cols(a.cols);
    for (int c = 0; c < a.cols; ++c) {
        // Target column c samples c / scale_x + sx: with scale 0.5 and sx 10, column 3 samples 16.
        sample_point p =
            locate(static_cast<float>(c) / a.scale_x + static_cast<float>(sx), s.width());
        // Indices become byte offsets here, so the inner loop adds them straight to a row pointer.
        p.near *= S::bytes;
        p.far *= S::bytes;
        cols[c] = p;
    }
    auto fill_outside = [](std::uint8_t* q) {
        if constexpr (Bg == outside::white) {
            std::memset(q, 255, 3);
        } else if constexpr (Bg == outside::grey) {
            q[0] = q[1] = q[2] = 100;
            q[3] = 255;
        }
    };
    for (int r = 0; r < a.rows; ++r) {
        const sample_point py =
            locate(static_cast<float>(r) / a.scale_y + static_cast<float>(sy), s.height());
        std::uint8_t* q = d.row(dy + r) + static_cast<std::size_t>(dx) * D::bytes;
        // For a row outside the source, near and far are 0; these pointers are then unused, as
        // every pixel of that row is filled or skipped.
        const std::uint8_t* top = s.row(static_cast<int>(py.near));
        const std::uint8_t* bottom = s.row(static_cast<int>(py.far));
        const float ty = py.t, uy = 1.0f - ty;
        for (int c = 0; c < a.cols; ++c, q += D::bytes) {
            if constexpr (Cancellable) {
                if (cancel->load(std::memory_order_relaxed)) return;
            }
            const sample_point& px = cols[c];
            if (!px.inside || !py.inside) {
                fill_outside(q);
                continue;
            }
            float tl[3], tr[3], bl[3], br[3], v[3];
            S::load(top + px.near, tl);
            S::load(top + px.far, tr);
            S::load(bottom + px.near, bl);
            S::load(bottom + px.far, br);
            const float tx = px.t, ux = 1.0f - tx;
            for (int k = 0; k < 3; ++k)
                v[k] = (br[k] * tx + bl[k] * ux) * ty + (tr[k] * tx + tl[k] * ux) * uy;
            D::store(q, v);
            // Alpha is not interpolated: it is copied from the top-left sample.
            if constexpr (KeepAlpha) q[3] = top[px.near + 3];
        }
    }
}

// ---- box

template <class S, class D>
void box_average(std::uint8_t* q, const std::size_t* xs, const std::uint8_t* const* ys, int bw,
                 int bh) {
    // The float path for any pair of formats not summed raw: each sample goes through S::load, the
    // mean of bw * bh samples is taken, and D::store converts it to the target format.
    float sum[3] = {0, 0, 0}, v[3];
    for (int j = 0; j < bh; ++j) {
        for (int i = 0; i < bw; ++i) {
            S::load(ys[j] + xs[i], v);
            sum[0] += v[0], sum[1] += v[1], sum[2] += v[2];
        }
    }
    const float n = static_cast<float>(bw) * static_cast<float>(bh);
    for (int k = 0; k < 3; ++k) v[k] = sum[k] / n;
    D::store(q, v);
}

// Raw sample sums of 8-bit RGB, 8-bit RGBA or 16-bit RGB; the average truncated.
template <class Sample, int Bytes>
void box_raw(std::uint8_t* q, const std::size_t* xs, const std::uint8_t* const* ys, int bw,
             int bh) {
    constexpr int size = sizeof(Sample);
    // 64-bit sums cannot overflow for any box that fits in int-sized dimensions of 16-bit samples.
    std::uint64_t sum[3] = {0, 0, 0};
    for (int j = 0; j < bh; ++j) {
        for (int i = 0; i < bw; ++i) {
            const std::uint8_t* p = ys[j] + xs[i];
            for (int k = 0; k < 3; ++k) {
                if constexpr (size == 1) {
                    sum[k] += p[k];
                } else {
                    sum[k] += load16(p + 2 * k);
                }
            }
        }
    }
    const std::uint64_t n = static_cast<std::uint64_t>(bw) * static_cast<std::uint64_t>(bh);
    for (int k = 0; k < 3; ++k) {
        if constexpr (size == 1) {
            // Integer division truncates: 8-bit samples 1 and 2 average to 3 / 2 = 1.
            q[k] = static_cast<std::uint8_t>(sum[k] / n);
        } else {
            store16(q + 2 * k, static_cast<std::uint16_t>(sum[k] / n));
        }
    }
    if constexpr (Bytes == 4) q[3] = (ys[bh - 1] + xs[bw - 1])[3];  // the last pixel summed
}

}  // namespace

void resample_bilinear(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& target, int dx,
                       int dy, int dw, int dh, const std::atomic<bool>* cancel) {
    area a;
    if (!written_area(source, sw, sh, target, dx, dy, dw, dh, a)) return;
    // A flag that is never set stands in for a null cancel, so the cancellable loop can always
    // read it.
    const std::atomic<bool> never{false};
    if (cancel == nullptr) cancel = &never;
    try {
        // Another pair of types writes nothing, as the header says.
        (void)with_formats(source.type(), target.type(), [&](auto s, auto d) {
            using S = decltype(s);
            using D = decltype(d);
            // Only the 8-bit RGB to 8-bit RGB pair checks the cancel flag; every other pair runs
            // to the end.
            if constexpr (S::type == pixel_rgb8 && D::type == pixel_rgb8) {
                bilinear<S, D, outside::white, false, true>(source, sx, sy, target, dx, dy, a,
                                                            cancel);
            } else if constexpr (S::type == pixel_rgba8 && D::type == pixel_rgb8) {
                bilinear<S, D, outside::white, false, false>(source, sx, sy, target, dx, dy, a,
                                                             cancel);
            } else if constexpr (S::type == pixel_rgba8 && D::type == pixel_rgba8) {
                bilinear<S, D, outside::grey, true, false>(source, sx, sy, target, dx, dy, a,
                                                           cancel);
            } else {
                // Any other pair uses skip, so pixels outside the source keep what the target
                // held.
                bilinear<S, D, outside::skip, false, false>(source, sx, sy, target, dx, dy, a,
                                                            cancel);
            }
        });
    } catch (const std::bad_alloc&) {
        // The column table could not be had: nothing is written.
    }
}

// Unlike the bilinear path, the source rectangle must lie wholly inside the source, or nothing is
// written.
void resample_box(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& target, int dx,
                  int dy, int dw, int dh) {
    area a;
    if (!written_area(source, sw, sh, target, dx, dy, dw, dh, a)) return;
    const int w = source.width(), h = source.height();
    if (sx < 0 || sy < 0 || std::int64_t{sx} + sw > w || std::int64_t{sy} + sh > h) return;

    // Box size, at least one pixel each way (an enlarging axis has a box of one).
    const int bw = std::max(1, static_cast<int>(1.0 / (static_cast<double>(dw) / sw)));
    // Box sides are the inverse scale truncated: sw 1000 over dw 300 gives 3.33, so a box 3 wide;
    // an enlarging axis truncates below one and is raised to one.
    const int bh = std::max(1, static_cast<int>(1.0 / (static_cast<double>(dh) / sh)));
    const int bpp = source.bytes_per_pixel();

    // Byte offsets of every box column and pointers to every box row, mirrored
    // and held inside the source. The box origins stay inside the source
    // rectangle, so the tables are about sw and sh entries long.
    try {
        // One run of bw byte offsets per target column, mirrored into the source width, so the
        // pixel loop never computes coordinates.
        std::vector<std::size_t> xs(static_cast<std::size_t>(a.cols) * bw);
        std::vector<bool> col_inside(a.cols);
        for (int c = 0; c < a.cols; ++c) {
            const float fx = static_cast<float>(c) / a.scale_x + static_cast<float>(sx);
            // Consulted only for 8-bit RGBA, whose pixels outside the source are drawn grey
            // instead of averaged.
            col_inside[c] = fx >= 0.0f && fx < static_cast<float>(w);
            // Truncation toward zero equals floor here, because sx is not negative and fx is not
            // below it.
            const auto x0 = static_cast<std::int64_t>(fx);
            for (int i = 0; i < bw; ++i)
                xs[static_cast<std::size_t>(c) * bw + i] =
                    static_cast<std::size_t>(mirror(x0 + i, w)) * bpp;
        }
        std::vector<const std::uint8_t*> ys(static_cast<std::size_t>(a.rows) * bh);
        std::vector<bool> row_inside(a.rows);
        for (int r = 0; r < a.rows; ++r) {
            const float fy = static_cast<float>(r) / a.scale_y + static_cast<float>(sy);
            row_inside[r] = fy >= 0.0f && fy < static_cast<float>(h);
            const auto y0 = static_cast<std::int64_t>(fy);
            for (int j = 0; j < bh; ++j)
                ys[static_cast<std::size_t>(r) * bh + j] = source.row(mirror(y0 + j, h));
        }

        // Another pair of types writes nothing, as the header says.
        (void)with_formats(source.type(), target.type(), [&](auto s, auto d) {
            using S = decltype(s);
            using D = decltype(d);
            for (int r = 0; r < a.rows; ++r) {
                std::uint8_t* q = target.row(dy + r) + static_cast<std::size_t>(dx) * D::bytes;
                const std::uint8_t* const* yr = ys.data() + static_cast<std::size_t>(r) * bh;
                for (int c = 0; c < a.cols; ++c, q += D::bytes) {
                    const std::size_t* xc = xs.data() + static_cast<std::size_t>(c) * bw;
                    if constexpr (S::type == D::type && S::type == pixel_rgb8) {
                        box_raw<std::uint8_t, 3>(q, xc, yr, bw, bh);
                    } else if constexpr (S::type == D::type && S::type == pixel_rgb16) {
                        box_raw<std::uint16_t, 6>(q, xc, yr, bw, bh);
                    } else if constexpr (S::type == D::type && S::type == pixel_rgba8) {
                        // Outside pixels take grey with alpha 40, unlike the bilinear path's
                        // opaque grey.
                        if (!col_inside[c] || !row_inside[r]) {
                            q[0] = q[1] = q[2] = 100;
                            q[3] = 40;
                        } else {
                            box_raw<std::uint8_t, 4>(q, xc, yr, bw, bh);
                        }
                    } else {
                        box_average<S, D>(q, xc, yr, bw, bh);
                    }
                }
            }
        });
    } catch (const std::bad_alloc&) {
        // The box tables could not be had: nothing is written.
    }
}

// Only widths decide: more than a 2.5-fold horizontal shrink takes the box path. sw 1000 to dw 300
// does (1000 > 750); 700 to 300 stays bilinear. The box path never reads cancel.
void resample(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& target, int dx, int dy,
              int dw, int dh, const std::atomic<bool>* cancel) {
    if (static_cast<double>(sw) > 2.5 * static_cast<double>(dw)) {
        resample_box(source, sx, sy, sw, sh, target, dx, dy, dw, dh);
    } else {
        resample_bilinear(source, sx, sy, sw, sh, target, dx, dy, dw, dh, cancel);
    }
}

// Answers b over a, which the callers use as height over width; 0 when a is zero.
float aspect_ratio(int a, int b) {
    if (a == 0) return 0.0f;
    return static_cast<float>(b) / static_cast<float>(a);
}

namespace {

// Whether the image already has the ratio height / width (within 0.00003).
bool has_ratio(const bitmap& image, float ratio) {
    // The tolerance keeps an image that is already within rounding of the ratio from being cut by
    // a row.
    const float diff = ratio - aspect_ratio(image.width(), image.height());
    return std::fabs(static_cast<double>(diff)) <= 0.00003;
}

}  // namespace

// Keeps the width and cuts the height to floor(width times ratio), centred, with the extra row
// going to the top. For 400 by 400 at 0.75: 300 rows from top ceil(50) = 50. False, with the image
// unchanged, when the ratio would need more rows than the image has or the new bitmap cannot be
// laid out.
bool crop_rows_to_aspect(bitmap& image, float ratio) {
    if (image.empty() || !std::isfinite(ratio) || ratio <= 0.0f || has_ratio(image, ratio)) {
        return false;
    }
    const int w = image.width(), h = image.height();
    const float nh = std::floor(static_cast<float>(w) * ratio);
    if (!(nh >= 1.0f && nh <= static_cast<float>(h))) return false;
    const float t = std::ceil((static_cast<float>(h) - nh) * 0.5f);
    const int rows = static_cast<int>(nh), top = static_cast<int>(t);
    if (top < 0 || top + rows > h) return false;
    bitmap cut;
    if (!cut.layout(image.type(), w, rows)) return false;
    std::memcpy(cut.pixels(), image.row(top), cut.total_bytes());
    // The image is replaced only once the copy is made, so a failed layout leaves it whole.
    image = std::move(cut);
    return true;
}

// The same crop across columns: the width becomes floor(height over ratio), taken in double. For
// 600 by 300 at 0.75: 400 columns from left ceil(100) = 100.
bool crop_columns_to_aspect(bitmap& image, float ratio) {
    if (image.empty() || !std::isfinite(ratio) || ratio <= 0.0f || has_ratio(image, ratio)) {
        return false;
    }
    const int w = image.width(), h = image.height();
    const double nw = std::floor((1.0 / static_cast<double>(ratio)) * h);
    if (!(nw >= 1.0 && nw <= w)) return false;
    const float l = std::ceil((static_cast<float>(w) - static_cast<float>(nw)) * 0.5f);
    const int cols = static_cast<int>(nw), left = static_cast<int>(l);
    if (left < 0 || left + cols > w) return false;
    bitmap cut;
    if (!cut.layout(image.type(), cols, h)) return false;
    const std::size_t bpp = static_cast<std::size_t>(image.bytes_per_pixel());
    // Copied row by row, since the kept columns of one row are apart from those of the next.
    for (int y = 0; y < h; ++y) std::memcpy(cut.row(y), image.row(y) + left * bpp, cut.row_bytes());
    image = std::move(cut);
    return true;
}

}  // namespace pix
