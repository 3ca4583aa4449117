// Shrinking rows as they arrive, by block means.
#include "imaging/box_shrink.h"

namespace pix {

int shrink_factor(std::int64_t height, int size) {
    if (size <= 0) return 1;
    // E.g. height 4000, size 500: the threshold is 1000; 4000 / 2 = 2000 > 1000 gives d = 2, and
    // 4000 / 4 = 1000 is not above it, so the answer is 2.
    const std::int64_t floor = 2 * static_cast<std::int64_t>(size);
    int d = 1;
    while (d < (1 << 30) && height / (2 * static_cast<std::int64_t>(d)) > floor) d *= 2;
    return d;
}

box_shrink::box_shrink(int source_width, int source_height, bitmap& out)
    : source_width_(source_width), source_height_(source_height), out_(out) {
    const auto out_width = static_cast<std::uint64_t>(out.width());
    column_of_.resize(static_cast<std::size_t>(source_width));
    columns_in_.assign(out_width, 0);
    for (int x = 0; x < source_width; ++x) {
        // Computed in 64 bits to avoid overflow; 5 source columns into 2 map to 0, 0, 0, 1, 1, so
        // the counts are 3 and 2.
        const auto o = static_cast<std::uint32_t>(std::uint64_t(x) * out_width /
                                                  static_cast<std::uint64_t>(source_width));
        column_of_[static_cast<std::size_t>(x)] = o;
        ++columns_in_[o];
    }
    sums_.assign(out_width * 4, 0);
}

void box_shrink::add_row(const std::uint8_t* row) {
    if (complete()) return;
    const auto target = static_cast<int>(std::int64_t(next_row_) * out_.height() / source_height_);
    // A source row that maps to a new output row first flushes the sums of the previous one.
    if (target != out_row_ && rows_in_ > 0) emit_row();
    out_row_ = target;
    std::uint64_t* sums = sums_.data();
    const std::uint32_t* column_of = column_of_.data();
    for (int x = 0; x < source_width_; ++x, row += 4) {
        std::uint64_t* s = sums + 4 * std::size_t(column_of[x]);
        s[0] += row[0];
        s[1] += row[1];
        s[2] += row[2];
        s[3] += row[3];
    }
    ++rows_in_;
    // The last source row flushes at once, so `complete()` means every output row has been
    // written.
    if (++next_row_ == source_height_) emit_row();
}

void box_shrink::emit_row() {
    std::uint8_t* out = out_.row(out_row_);
    for (std::size_t o = 0; o < columns_in_.size(); ++o) {
        // The block's pixel count; (s + n / 2) / n rounds the mean, e.g. 10, 11, 11 over 3 pixels:
        // (32 + 1) / 3 = 11.
        const std::uint64_t n = std::uint64_t(columns_in_[o]) * std::uint64_t(rows_in_);
        for (int c = 0; c < 4; ++c) {
            std::uint64_t& s = sums_[4 * o + std::size_t(c)];
            out[4 * o + std::size_t(c)] = static_cast<std::uint8_t>(n > 0 ? (s + n / 2) / n : 0);
            // Cleared for the next output row.
            s = 0;
        }
    }
    rows_in_ = 0;
}

}  // namespace pix
