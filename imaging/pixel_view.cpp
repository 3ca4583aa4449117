// The addressing grid of `pix::pixel_view_iterator`.
#include "imaging/pixel_view.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace pix {

namespace {

// trunc(v) as a 64-bit integer, held to +-2^40 (far beyond any bitmap) and 0 for NaN.
std::int64_t trunc_held(double v) {
    constexpr double limit = 1099511627776.0;
    // NaN is the only value unequal to itself, so it is mapped to 0 before the clamp, which cannot
    // order it.
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -limit, limit));
}

// The number of view cells along one side: trunc(extent x scale), held to the pixel cap.
int view_extent(int extent, float scale) {
    // The product is taken in float and truncated toward zero: extent 1000 at scale 0.25 gives 250
    // cells, and a negative extent gives a negative product and so 0.
    const std::int64_t n = trunc_held(static_cast<double>(static_cast<float>(extent) * scale));
    return static_cast<int>(std::clamp<std::int64_t>(n, 0, max_pixel_count));
}

// start + trunc(step x k), wrapped once around [0, size).
std::int64_t wrapped(int start, float step, int k, int size) {
    // Only one wrap is applied: start 90, step 2, k 10 and size 100 give 110, then 10. A value
    // more than one size out of range stays out, and the caller clamps it.
    std::int64_t c = start + trunc_held(static_cast<double>(step * static_cast<float>(k)));
    if (c < 0) {
        c += size;
    } else if (c >= size) {
        c -= size;
    }
    return c;
}

}  // namespace

pixel_view_iterator::pixel_view_iterator(const bitmap& source, int x, int y, int w, int h,
                                         float sx, float sy)
    : sx_(sx), sy_(sy) {
    // The negated comparisons also turn away NaN scales. An early return leaves a 0 x 0 view with
    // empty tables.
    if (source.empty() || !(sx > 0.0f) || !(sy > 0.0f)) return;
    width_ = view_extent(w, sx);
    height_ = view_extent(h, sy);
    if (width_ == 0 || height_ == 0 ||
        static_cast<std::int64_t>(width_) * height_ > max_pixel_count) {
        width_ = height_ = 0;
        return;
    }
    try {
        columns_.resize(static_cast<std::size_t>(width_));
        rows_.resize(static_cast<std::size_t>(height_));
    } catch (const std::bad_alloc&) {
        columns_.clear();
        rows_.clear();
        width_ = height_ = 0;
        return;
    }

    const std::int64_t bpp = source.bytes_per_pixel();
    const std::int64_t last_column = static_cast<std::int64_t>(source.row_bytes()) - bpp;
    // A scale of 0.5 gives step 2: view column i reads source column x + 2i, and multiplying by
    // bpp gives its byte offset in the row.
    const float column_step = 1.0f / sx;
    for (int i = 0; i < width_; ++i) {
        const std::int64_t offset = wrapped(x, column_step, i, source.width()) * bpp;
        columns_[static_cast<std::size_t>(i)] =
            static_cast<int>(std::clamp<std::int64_t>(offset, 0, last_column));
    }

    const std::int64_t row_bytes = static_cast<std::int64_t>(source.row_bytes());
    // This is the byte offset where the final source row starts. Clamping to it keeps each row
    // pointer at the start of a row from 0 to height - 1.
    const std::int64_t last_row = (source.height() - 1) * row_bytes;
    const float row_step = 1.0f / sy;
    for (int j = 0; j < height_; ++j) {
        const std::int64_t at = wrapped(y, row_step, j, source.height()) * row_bytes;
        rows_[static_cast<std::size_t>(j)] =
            source.pixels() + std::clamp<std::int64_t>(at, 0, last_row);
    }
}

}  // namespace pix
