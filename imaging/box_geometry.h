// Fitting a bitmap into a box: the geometry (fit inside, or fill the box and cut
// the source, centred), scaling into a box, and covering a laid-out bitmap.
#pragma once

#include "imaging/bitmap.h"
#include "imaging/rect.h"

namespace pix {

struct box_options {
    // Keep the source's proportions inside the box; when false, fill the whole
    // box and cut the source, centred.
    bool fit = true;
    // A source higher than wide puts a box wider than high on its side first.
    bool allow_swap = false;
    // With fit: the side that follows the source's longer side takes the box's
    // size and the other follows the proportion, even beyond the box.
    bool long_side_only = false;
};

// The output size for a sw x sh source in a bw x bh box, and the part of the
// source to sample (`source_area`) and the output rectangle (`output_area`, at
// the origin); answers the output width. Divisions are single precision and
// truncated. A side below 1 of the source or the box gives no output (0, both
// rectangles empty); otherwise each output side is at least 1 pixel, and an
// output over max_pixel_count is shrunk, proportions kept, to fit within it.
int compute_box_geometry(int sw, int sh, int bw, int bh, const box_options& options,
                         rect& source_area, rect& output_area);

// Scales the source into `destination` by that geometry with `resample`; the
// destination is laid out with `type` and the output size unless it has them
// already. Nothing happens for an empty source or no output.
void resize_to_box(const bitmap& source, bitmap& destination, pixel_type type, int bw, int bh,
                   const box_options& options);

// Scales the source to cover the whole laid-out destination, centred, and
// answers the part of the scaled source that falls outside it: the left and top
// offset of the destination in the scaled source and how much wider and higher
// the scaled source is. Nothing (an empty rectangle) for an empty bitmap.
rect fill_bitmap(const bitmap& source, bitmap& destination);

}  // namespace pix
