// Converting runs of pixels between pixel layouts (to 8-bit RGB for the
// encoders, to RGBA for callers that want it, to grey and float for analysis).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/bitmap.h"

namespace pix {

// Whether convert_pixels handles the pair.
[[nodiscard]] bool conversion_supported(pixel_type from, pixel_type to);

// Converts `count` consecutive pixels from `source` (type `from`) to `target`
// (type `to`); the caller sizes both runs. Float samples are clamped to 0..1
// on the way to integer samples (NaN gives 0). An unsupported pair writes
// nothing and answers false; a count below 1 converts nothing.
[[nodiscard]] bool convert_pixels(pixel_type from, const std::uint8_t* source, pixel_type to,
                                  std::uint8_t* target, int count);

// Turns `count` pixels of C, M, Y, K bytes (0: no ink) into R, G, B bytes by
// the plain ink model (each colour is the paper less its ink and the black).
// `target` may be `source`: the run shrinks as it goes forward. With
// `inverted` the bytes hold 255 - ink, as Adobe's CMYK and YCCK JPEGs store them.
void cmyk_to_rgb(const std::uint8_t* source, std::uint8_t* target, std::size_t count,
                 bool inverted);

// Brings a whole bitmap to type `to` in `target`: a source already of that type
// hands its buffer over (no copy; the source is left empty), any other source is
// converted into a newly laid-out target. False, with the target empty, for an
// empty source, an unsupported pair or a refused allocation.
[[nodiscard]] bool convert_bitmap(bitmap&& source, pixel_type to, bitmap& target);

}  // namespace pix
