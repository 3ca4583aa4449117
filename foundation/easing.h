// Easing curves: the 31 ways an animated value moves from its start b by a change c over d
// frames, as functions of the elapsed frames t.
#pragma once

namespace osb {

// (t elapsed frames, b start, c change, d total frames, a: the overshoot of the back curves or
// the amplitude of the elastic ones, p: the period of the elastic ones) -> the value at t.
using easing_fn = float (*)(float t, float b, float c, float d, float a, float p);

// The number of curves; indices 0 to easing_count - 1.
inline constexpr int easing_count = 31;

// The curve of an index: 0 linear; 1-3 quadratic, 4-6 cubic, 7-9 quartic, 10-12 quintic,
// 13-15 sine, 16-18 exponential, 19-21 circular, 22-24 back, 25-27 elastic, 28-30 bounce, each
// in, out and in-out. Any other index gives linear.
easing_fn easing_function(int index);

}  // namespace osb
