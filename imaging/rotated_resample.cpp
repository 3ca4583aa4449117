// The turned-grid resampler: per column and per row the products of the turn
// are computed once, each pixel adds them (the same single-precision values a
// pixel-by-pixel evaluation gives), and bands of rows run on the machine's cores.
#include "imaging/rotated_resample.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <numbers>
#include <vector>

#include "imaging/parallel_rows.h"
#include "imaging/resample_formats.h"

namespace pix {

namespace {

using namespace pix::resampling;

// Whether two bitmaps' pixel buffers overlap.
bool share_pixels(const bitmap& a, const bitmap& b) {
    const auto a0 = reinterpret_cast<std::uintptr_t>(a.pixels());
    const auto b0 = reinterpret_cast<std::uintptr_t>(b.pixels());
    return a0 < b0 + b.total_bytes() && b0 < a0 + a.total_bytes();
}

struct turn {
    std::int64_t ox = 0, oy = 0;  // offsets of the destination grid
    float c = 0, s = 0;           // cosine and sine of the turn
    float cx = 0, cy = 0;         // the source's centre
    int cols = 0, rows = 0;       // the written area
    int dx = 0, dy = 0;
};

// Where a source coordinate samples: floor and mirrored ceil indices and the
// fraction toward the ceil. Called only for 0 <= f < n.
struct neighbours {
    int near;
    int far;
    float t;
};
inline neighbours locate(float f, int n) {
    const auto lo = static_cast<std::int64_t>(f);  // f >= 0: the floor
    const std::int64_t hi = static_cast<float>(lo) < f ? lo + 1 : lo;
    return {static_cast<int>(lo < n ? lo : n - 1), mirror(hi, n), f - static_cast<float>(lo)};
}

template <class S, class D, bool Rgba>
void rotated(const bitmap& src, bitmap& dst, const turn& g, const std::atomic<bool>& cancel) {
    const int w = src.width(), h = src.height();
    std::vector<float> cu(g.cols), su(g.cols);
    for (int k = 0; k < g.cols; ++k) {
        const float u = static_cast<float>(k + g.ox) - g.cx;
        cu[k] = g.c * u;
        su[k] = g.s * u;
    }
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for_each_row_band(g.rows, static_cast<std::size_t>(g.cols), [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            const float v = static_cast<float>(r + g.oy) - g.cy;
            const float sv = g.s * v, cv = g.c * v;
            std::uint8_t* q = dst.row(g.dy + r) + static_cast<std::size_t>(g.dx) * D::bytes;
            for (int k = 0; k < g.cols; ++k, q += D::bytes) {
                if (cancel.load(std::memory_order_relaxed)) return;
                const float x = cu[k] - sv + g.cx;
                const float y = su[k] + cv + g.cy;
                if (!(x >= 0.0f && x < fw && y >= 0.0f && y < fh)) {
                    D::store_white(q);
                    if constexpr (Rgba) q[3] = 0;
                    continue;
                }
                const neighbours px = locate(x, w), py = locate(y, h);
                const std::uint8_t* top = src.row(py.near);
                const std::uint8_t* bottom = src.row(py.far);
                const std::size_t xn = static_cast<std::size_t>(px.near) * S::bytes;
                const std::size_t xf = static_cast<std::size_t>(px.far) * S::bytes;
                float tl[3], tr[3], bl[3], br[3], value[3];
                S::load(top + xn, tl);
                S::load(top + xf, tr);
                S::load(bottom + xn, bl);
                S::load(bottom + xf, br);
                const float tx = px.t, ux = 1.0f - tx, ty = py.t, uy = 1.0f - ty;
                for (int i = 0; i < 3; ++i)
                    value[i] = (br[i] * tx + bl[i] * ux) * ty + (tr[i] * tx + tl[i] * ux) * uy;
                D::store(q, value);
                if constexpr (Rgba) q[3] = top[xn + 3];
            }
        }
    });
}

}  // namespace

void resample_rotated(const bitmap& source, int sx, int sy, int /*sw*/, int /*sh*/,
                      bitmap& destination, int dx, int dy, int dw, int dh, float angle,
                      bool centred, const std::atomic<bool>* cancel) {
    if (&source == &destination || source.empty() || destination.empty()) return;
    if (share_pixels(source, destination) || !std::isfinite(angle) || dx < 0 || dy < 0) return;
    turn g;
    g.cols = static_cast<int>(std::min<std::int64_t>(dw, std::int64_t{destination.width()} - dx));
    g.rows = static_cast<int>(std::min<std::int64_t>(dh, std::int64_t{destination.height()} - dy));
    if (g.cols < 1 || g.rows < 1) return;
    g.dx = dx;
    g.dy = dy;

    const int cx = (source.width() - 1) / 2, cy = (source.height() - 1) / 2;
    g.ox = sx;
    g.oy = sy;
    if (centred) {
        g.ox += std::int64_t{cx} - (destination.width() - 1) / 2;
        g.oy += std::int64_t{cy} - (destination.height() - 1) / 2;
    }
    g.cx = static_cast<float>(cx);
    g.cy = static_cast<float>(cy);
    const float t = (-angle / 180.0f) * std::numbers::pi_v<float>;
    g.c = static_cast<float>(std::cos(static_cast<double>(t)));
    g.s = static_cast<float>(std::sin(static_cast<double>(t)));

    const std::atomic<bool> never{false};
    const std::atomic<bool>& stop = cancel != nullptr ? *cancel : never;
    try {
        // Another pair of types writes nothing, as the header says.
        (void)with_formats(source.type(), destination.type(), [&](auto s, auto d) {
            using S = decltype(s);
            using D = decltype(d);
            constexpr bool rgba = S::type == pixel_rgba8 && D::type == pixel_rgba8;
            rotated<S, D, rgba>(source, destination, g, stop);
        });
    } catch (const std::bad_alloc&) {
        // The column tables could not be had: nothing is written.
    }
}

void rotate_point(std::span<double, 2> point, std::span<const double, 2> centre, double angle) {
    const double u = point[0] - centre[0], v = point[1] - centre[1];
    const double a = angle * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    point[0] = u * c - v * s + centre[0];
    point[1] = v * c + u * s + centre[1];
}

void distort_radial(std::span<const double, 2> point, std::span<double, 2> out,
                    std::span<const double, 2> centre, double k1, double k3, double k5,
                    double scale) {
    const double d0 = point[0] - centre[0], d1 = point[1] - centre[1];
    const double r = std::sqrt(d0 * d0 + d1 * d1);
    // The offset grows by f / r; at the centre it is nothing and stays nothing.
    double e0 = 0.0, e1 = 0.0;
    if (r != 0.0) {
        const double f = k1 * r + k3 * (r * r * r) + k5 * (r * r * r * r * r);
        e0 = f * d0 / r;
        e1 = f * d1 / r;
    }
    out[0] = scale * (e0 + d0) + centre[0];
    out[1] = scale * (e1 + d1) + centre[1];
}

}  // namespace pix
