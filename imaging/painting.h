// Small tools on 8-bit bitmaps for drawing overlays and looking at pixels:
// filled and outlined rectangles, alpha and vivid-light blending, grey and
// clipping marks, a 5 x 5 average and the colour of a file's first pixel.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/rect.h"

namespace pix {

// The four bytes of a pixel of a 4-byte layout, in memory order (R, G, B, A for RGBA).
using pixel4 = std::array<std::uint8_t, 4>;

// Writes the colour into the rectangle (x, y, width, height), cut to the
// bitmap. Bitmaps of other than 4 bytes a pixel are left unchanged.
void fill_rect(bitmap& image, int x, int y, int width, int height, const pixel4& colour);

// Writes the colour into rows y0 and y1 for columns x0 to x1 and into columns
// x0 and x1 for rows y0 to y1 (all inclusive), only where they lie inside the
// bitmap. Bitmaps of other than 4 bytes a pixel are left unchanged.
void draw_rect_outline(const pixel4& colour, int x0, int y0, int x1, int y1, bitmap& image);

// Each of R, G, B becomes (source x a + destination x (255 - a)) >> 8 with a
// the source's alpha; the destination's alpha becomes 255. (255 over anything
// gives 254.)
void blend_pixel(const pixel4& source, pixel4& destination);

// For the common size of the two rectangles, from their origins, every byte d
// of a destination pixel becomes vivid(d, l) with l the layer pixel's byte:
// min(255, l x 256 / (511 - 2d)) from 128 on, max(0, 255 - (255 - l) x 256 / 2d)
// from 1 to 127, and 0 for 0. Only pixels inside both bitmaps take part; both
// must have 4 bytes a pixel, otherwise nothing changes.
void blend_vivid_light(const bitmap& layer, const rect& layer_area, bitmap& destination,
                       const rect& destination_area);

// RGBA 8-bit only: R, G and B become (30 R + 59 G + 11 B) / 100; alpha stays.
void make_grey(bitmap& image);

// RGBA 8-bit only: with `highlights` white pixels become red, then with
// `shadows` black pixels become blue; alpha stays.
void mark_clipping(bitmap& image, bool highlights, bool shadows);

// The number of pixels of the 5 x 5 block centred on (x, y) that lie inside
// the bitmap; when above 0, `out` receives the averages of their first three
// bytes. Only 8-bit layouts of at least three bytes (RGB, RGBA and the two
// four-byte RGB layouts); others count 0 and leave `out` alone.
int average_5x5(const bitmap& image, int x, int y, std::span<std::uint8_t, 3> out);

// The top-left pixel of the image file as R, G, B, A (alpha 255 where the
// image has none), read at full size without the cache; `out` is left alone
// when nothing is decoded.
void read_first_pixel(const std::string& path, pixel4& out);

}  // namespace pix
