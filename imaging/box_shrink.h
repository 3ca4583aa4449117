// Shrinking an RGBA 8-bit image as its rows are decoded: each output pixel is
// the mean of the block of source pixels it covers, and only one row of sums
// is held, so a huge image asked for a small answer never stands in memory whole.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"

namespace pix {

// The power of two a source `height` rows high is shrunk by for a requested
// `size`: the largest that leaves more than twice the size (the caller scales
// the rest of the way); 1 for size 0 or a source not above that.
int shrink_factor(std::int64_t height, int size);

class box_shrink {
  public:
    // Rows of `source_width` RGBA pixels, `source_height` of them, averaged into
    // `out` (already laid out as RGBA 8-bit, not larger than the source).
    box_shrink(int source_width, int source_height, bitmap& out);

    // The next source row (source_width x 4 bytes), top down.
    void add_row(const std::uint8_t* row);
    // Whether every source row has been added.
    [[nodiscard]] bool complete() const noexcept { return next_row_ == source_height_; }

  private:
    void emit_row();

    int source_width_;
    int source_height_;
    bitmap& out_;
    std::vector<std::uint32_t> column_of_;  // output column of each source column
    std::vector<std::uint32_t> columns_in_; // source columns of each output column
    std::vector<std::uint64_t> sums_;       // R, G, B, A sums of the output row being built
    int next_row_ = 0;
    int out_row_ = 0;
    int rows_in_ = 0;  // source rows summed into the output row being built
};

}  // namespace pix
