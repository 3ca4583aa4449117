// Scaling a rectangle of one bitmap into a rectangle of another (bilinear or
// box average), and cutting a bitmap to a proportion, centred.
#pragma once

#include <atomic>

#include "imaging/bitmap.h"

namespace pix {

// Bilinear resampling of the source rectangle (sx, sy, sw, sh) into the target
// rectangle (dx, dy, dw, dh) of an already laid-out target. Only the part of the
// target rectangle inside the target is written; nothing for a negative dx or
// dy or an empty rectangle. Source and target types 3, 5, 10 and 12. Points
// outside the source get white (RGB 8-bit targets of RGB or RGBA 8-bit sources)
// or (100, 100, 100, 255) (RGBA 8-bit to RGBA 8-bit), other pairs leave them
// alone. For RGB 8-bit to RGB 8-bit the cancel flag, when given, is read
// before each pixel and stops the work once set.
void resample_bilinear(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& target, int dx,
                       int dy, int dw, int dh, const std::atomic<bool>* cancel = nullptr);

// Box-average reduction: each target pixel averages a box of about sw/dw x
// sh/dh source pixels (at least 1 x 1). The source rectangle must lie inside the
// source; otherwise nothing is written.
void resample_box(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& target, int dx,
                  int dy, int dw, int dh);

// The box average for reductions stronger than 2.5 times in width, else bilinear.
void resample(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& target, int dx, int dy,
              int dw, int dh, const std::atomic<bool>* cancel = nullptr);

// b / a in single precision; 0 when a is 0.
float aspect_ratio(int a, int b);

// Keeps the full width and cuts rows, centred, so that height / width becomes
// `ratio`. Answers whether the bitmap was cut (unchanged when it already has the
// ratio, when the ratio asks for more rows than it has, or for no rows at all).
[[nodiscard]] bool crop_rows_to_aspect(bitmap& image, float ratio);

// Keeps the full height and cuts columns, centred, so that height / width
// becomes `ratio`; unchanged under the same conditions.
[[nodiscard]] bool crop_columns_to_aspect(bitmap& image, float ratio);

}  // namespace pix
