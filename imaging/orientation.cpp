// Orientation transforms and the orientation-change tables.
#include "imaging/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "imaging/parallel_rows.h"

namespace pix {

namespace {

// Source pixels visited in square blocks when columns become rows, so the
// source rows of a block stay in cache while the target rows fill.
constexpr int block = 64;

// Target rows first..end-1 of `d` from `s`.
template <int N>
void transform_rows(const bitmap& s, bitmap& d, unsigned orientation, int first, int end) {
    // The row stride is held as ptrdiff_t so that it can be negated for bottom-up reads and
    // multiplied by row indices without int overflow.
    const int w = s.width(), h = s.height();
    const std::ptrdiff_t srb = static_cast<std::ptrdiff_t>(s.row_bytes());
    const std::uint8_t* const src = s.pixels();
    switch (orientation) {
        // Both orientations read a source row backwards, pixel by pixel. Orientation 2 keeps the
        // row index; 3 also takes rows from the bottom, which gives the half turn.
        case 2:
        case 3:
            for (int y = first; y < end; ++y) {
                const std::uint8_t* sr = s.row(orientation == 2 ? y : h - 1 - y);
                std::uint8_t* dp = d.row(y);
                for (int x = w - 1; x >= 0; --x, dp += N) std::memcpy(dp, sr + x * N, N);
            }
            break;
        case 4:
            // Orientation 4 only reverses the order of the rows, so whole rows are copied at once.
            for (int y = first; y < end; ++y)
                std::memcpy(d.row(y), s.row(h - 1 - y), s.row_bytes());
            break;
        default: {
            // 5 to 8: target pixel (c, r) of an h x w target comes from source
            // column r (5, 6) or w - 1 - r (7, 8) and source row c (5, 8) or
            // h - 1 - c (6, 7).
            const bool x_forward = orientation == 5 || orientation == 6;
            const bool y_forward = orientation == 5 || orientation == 8;
            // Moving one target column to the right moves one source row down (5, 8) or up (6, 7),
            // so the offset advances by a whole signed source stride.
            const std::ptrdiff_t step = y_forward ? srb : -srb;
            // Each block covers up to 64 target rows and 64 target columns, which are source
            // columns and rows. A block therefore reads from at most 64 source rows.
            for (int r0 = first; r0 < end; r0 += block) {
                const int r1 = std::min(r0 + block, end);
                for (int c0 = 0; c0 < h; c0 += block) {
                    const int c1 = std::min(c0 + block, h);
                    // The source row for the block's first target column. For example, orientation
                    // 6 with h 100 and c0 64 gives source row 35.
                    const std::ptrdiff_t y0 = y_forward ? c0 : h - 1 - c0;
                    for (int r = r0; r < r1; ++r) {
                        // For example, orientation 8 with w 200 makes target row 0 read source
                        // column 199.
                        const std::ptrdiff_t x = x_forward ? r : w - 1 - r;
                        std::ptrdiff_t offset = y0 * srb + x * N;
                        std::uint8_t* dp = d.row(r) + static_cast<std::ptrdiff_t>(c0) * N;
                        for (int c = c0; c < c1; ++c, offset += step, dp += N) {
                            std::memcpy(dp, src + offset, N);
                        }
                    }
                }
            }
            break;
        }
    }
}

// Target rows are independent: bands of them are filled side by side.
template <int N>
void transform(const bitmap& s, bitmap& d, unsigned orientation) {
    // The target's width is what sizes the work, because bands are cut from target rows.
    for_each_row_band(d.height(), static_cast<std::size_t>(d.width()), [&](int first, int end) {
        transform_rows<N>(s, d, orientation, first, end);
    });
}

bool fill(const bitmap& s, bitmap& d, unsigned orientation) {
    // Orientation 1 needs no layout of its own; copy_from produces the whole result.
    if (orientation == 1) return d.copy_from(s);
    // Orientations 5 to 8 swap width and height: a 400 x 300 source gives a 300 x 400 target.
    const bool swap = orientation >= 5;
    if (!d.layout(s.type(), swap ? s.height() : s.width(), swap ? s.width() : s.height())) {
        return false;
    }
    switch (s.bytes_per_pixel()) {
        case 1:
            transform<1>(s, d, orientation);
            break;
        case 2:
            transform<2>(s, d, orientation);
            break;
        case 3:
            transform<3>(s, d, orientation);
            break;
        case 4:
            transform<4>(s, d, orientation);
            break;
        case 6:
            transform<6>(s, d, orientation);
            break;
        case 8:
            transform<8>(s, d, orientation);
            break;
        case 12:
            transform<12>(s, d, orientation);
            break;
        // The target was already laid out, so it is released to leave it empty alongside false.
        default:
            d.release();
            return false;
    }
    return true;
}

// Index: the current orientation 0 to 8 (0 behaves as 1).
constexpr unsigned change_table[4][9] = {
    {2, 2, 1, 4, 3, 6, 5, 8, 7},  // flip horizontally
    {4, 4, 3, 2, 1, 8, 7, 6, 5},  // flip vertically
    {8, 8, 5, 6, 7, 4, 1, 2, 3},  // turn left
    {6, 6, 7, 8, 5, 2, 3, 4, 1},  // turn right
};

}  // namespace

bool apply_orientation(const bitmap& source, bitmap& target, unsigned orientation) {
    if (orientation < 1 || orientation > 8) return false;
    // Filling in place would overwrite source pixels that are still to be read. The result is
    // therefore built in a separate bitmap and moved in; on failure the shared bitmap is released,
    // so the source is lost too.
    if (&source == &target) {
        bitmap turned;
        if (!fill(source, turned, orientation)) {
            target.release();
            return false;
        }
        target = std::move(turned);
        return true;
    }
    if (source.empty()) {
        target.release();
        return false;
    }
    return fill(source, target, orientation);
}

unsigned change_orientation(unsigned edit, unsigned orientation) {
    if (edit > 3 || orientation > 8) return orientation;
    // Column 0 of the table repeats column 1, which is how 0 counts as 1. For example, orientation
    // 6 turned left gives table[2][6] = 1.
    return change_table[edit][orientation];
}

unsigned flip_orientation_horizontally(unsigned orientation) {
    return change_orientation(edit_flip_horizontally, orientation);
}
unsigned flip_orientation_vertically(unsigned orientation) {
    return change_orientation(edit_flip_vertically, orientation);
}
unsigned turn_orientation_left(unsigned orientation) {
    return change_orientation(edit_turn_left, orientation);
}
unsigned turn_orientation_right(unsigned orientation) {
    return change_orientation(edit_turn_right, orientation);
}

int parse_orientation(std::string_view text) {
    // Only a single digit is accepted; "08", " 6" and "9" all give 1.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '8') return text[0] - '0';
    return 1;
}

}  // namespace pix
