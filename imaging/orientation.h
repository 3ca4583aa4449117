// Exif orientation (1 to 8): turning a bitmap upright, the new orientation
// after the user flips or turns a photo, and the orientation's text form.
#pragma once

#include <string_view>

#include "imaging/bitmap.h"

namespace pix {

// The edits of change_orientation.
enum orientation_edit : unsigned {
    edit_flip_horizontally = 0,
    edit_flip_vertically = 1,
    edit_turn_left = 2,
    edit_turn_right = 3,
};

// Lays `target` out with the source's type and the transformed size and fills
// it with the source turned for `orientation`: 1 a copy, 2 mirrored left-right,
// 3 turned 180 degrees, 4 mirrored top-bottom, 5 transposed, 6 turned 90 degrees
// clockwise, 7 transversed, 8 turned 90 degrees counter-clockwise. Any other
// value leaves the target untouched (false); a target that cannot be laid out
// (empty source, refused allocation) is left empty (false). Target and source
// may be the same bitmap.
[[nodiscard]] bool apply_orientation(const bitmap& source, bitmap& target, unsigned orientation);

// The orientation after `edit`; 0 (none recorded) counts as 1. An orientation
// above 8 or an edit above 3 gives the orientation back unchanged.
unsigned change_orientation(unsigned edit, unsigned orientation);
unsigned flip_orientation_horizontally(unsigned orientation);
unsigned flip_orientation_vertically(unsigned orientation);
unsigned turn_orientation_left(unsigned orientation);
unsigned turn_orientation_right(unsigned orientation);

// "1" to "8" exactly give 1 to 8; any other text gives 1.
int parse_orientation(std::string_view text);

}  // namespace pix
