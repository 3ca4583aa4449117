// The automatic levels every half-size raw decode goes through: black and
// white points from the image's histograms, a little more saturation and a
// gamma nudge, applied by the development processor.
#pragma once

#include "imaging/bitmap.h"
#include "imaging/develop/develop_settings.h"

namespace pix {

// The develop settings for an image whose used levels run from `low` to `high`
// (0..255): levels when they do not span the whole range, saturation 19, and
// gamma -0.66 for a dark floor above 10, else 0.66 for a ceiling at most 249.
void set_auto_levels(develop_settings& settings, unsigned low, int high);

// Measures the levels of `image` (histograms at a quarter of its resolution,
// 0.0001 clipped per channel) and develops it in place with set_auto_levels.
// Nothing happens to an empty image.
void apply_raw_auto_levels(bitmap& image);

}  // namespace pix
