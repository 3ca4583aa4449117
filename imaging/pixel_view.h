// `pix::pixel_view_iterator`: a precomputed addressing grid over a rectangle of
// a bitmap at a chosen scale, so that loops sample a bitmap at reduced
// resolution with one addition per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"

namespace pix {

class pixel_view_iterator {
public:
    // A view of trunc(w x sx) by trunc(h x sy) pixels over the rectangle
    // (x, y, w, h) of `source`. View column i addresses source column
    // x + trunc((1 / sx) x i) and view row j source row y + trunc((1 / sy) x j),
    // each wrapped once around the source's edges and then held inside it.
    // An empty source, a non-positive scale or a view of more than
    // max_pixel_count pixels gives an empty view. `source`
    // must outlive the view and keep its buffer.
    pixel_view_iterator(const bitmap& source, int x, int y, int w, int h, float sx, float sy);
    virtual ~pixel_view_iterator() = default;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    float horizontal_scale() const noexcept { return sx_; }
    float vertical_scale() const noexcept { return sy_; }

    // Byte offset of view column i within a source row, and the start of the
    // source row of view row j.
    int column_offset(int i) const noexcept { return columns_[static_cast<std::size_t>(i)]; }
    const std::uint8_t* row(int j) const noexcept { return rows_[static_cast<std::size_t>(j)]; }
    // The source pixel at view (i, j).
    const std::uint8_t* at(int i, int j) const noexcept { return row(j) + column_offset(i); }

private:
    int width_ = 0;
    int height_ = 0;
    float sx_ = 0.0f;
    float sy_ = 0.0f;
    std::vector<int> columns_;
    std::vector<const std::uint8_t*> rows_;
};

}  // namespace pix
