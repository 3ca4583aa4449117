// Resampling along a turned grid (the straightening of a crop), and the two
// point functions of the same family: turning a point about a centre and a
// radial, lens-like distortion of a point.
#pragma once

#include <atomic>
#include <span>

#include "imaging/bitmap.h"

namespace pix {

// Writes the destination rectangle (dx, dy, dw, dh) (only its part inside the
// destination) by sampling the source bilinearly, exactly as resample_bilinear
// samples, along a grid turned by `angle` degrees about the source's centre:
// destination pixel (k, r) samples the source point (k + ox, r + oy) turned
// about that centre, with (ox, oy) = (sx, sy), moved by the difference of the
// two centres when `centred` is set. The grid is not scaled: sw and sh do not
// enter the sampling. Source and destination types 3, 5, 10 and 12; points
// outside the source become white, transparent white (alpha 0) from RGBA to
// RGBA, where the other alpha comes from the (floor, floor) neighbour.
// Nothing is written for a negative dx or dy, an angle that is not finite, a
// source and destination that share pixels, or an unsupported pair. The cancel
// flag, when given, is read before each pixel and stops the work once set.
void resample_rotated(const bitmap& source, int sx, int sy, int sw, int sh, bitmap& destination,
                      int dx, int dy, int dw, int dh, float angle, bool centred,
                      const std::atomic<bool>* cancel = nullptr);

// Turns the point about the centre by `angle` degrees (double precision):
// x' = u cos a - v sin a + cx, y' = v cos a + u sin a + cy.
void rotate_point(std::span<double, 2> point, std::span<const double, 2> centre, double angle);

// Moves the point away from (or toward) the centre: with d = point - centre and
// r = |d|, f = k1 r + k3 r^3 + k5 r^5 and out = scale (f d / r + d) + centre.
// The centre itself maps to itself.
void distort_radial(std::span<const double, 2> point, std::span<double, 2> out,
                    std::span<const double, 2> centre, double k1, double k3, double k5,
                    double scale);

}  // namespace pix
