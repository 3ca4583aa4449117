// The easing curves. Arithmetic is in float; powers, roots and trigonometry in double, the
// results turned to float.
#include "foundation/easing.h"

#include <array>
#include <cmath>
#include <numbers>

namespace osb {
namespace {

constexpr double pi = std::numbers::pi;

// Each helper widens its argument to double for the library call and narrows the result back to
// float.
float power_of_two(float x) {
    return static_cast<float>(std::pow(2.0, static_cast<double>(x)));
}
float root(float x) {
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}
float sine(float x) {
    return static_cast<float>(std::sin(static_cast<double>(x)));
}
float cosine(float x) {
    return static_cast<float>(std::cos(static_cast<double>(x)));
}

// The last two parameters are unused here; with t = 5, b = 10, c = 20 and d = 10 the result is 20.
float linear(float t, float b, float c, float d, float, float) {
    return c * t / d + b;
}

float quad_in(float t, float b, float c, float d, float, float) {
    const float x = t / d;
    return c * x * x + b;
}
float quad_out(float t, float b, float c, float d, float, float) {
    // -c x (x - 2) equals c (2x - x²), which rises fast and then flattens; at x = 0.5 it gives
    // 0.75c.
    const float x = t / d;
    return -c * x * (x - 2) + b;
}
float quad_in_out(float t, float b, float c, float d, float, float) {
    // y runs from 0 to 2. At the midpoint, y = 1 takes the second branch, -c/2 ((0)(-2) - 1) =
    // c/2, which matches where the first branch ends.
    const float y = t / (d / 2);
    if (y < 1) return c / 2 * y * y + b;
    return -c / 2 * ((y - 1) * (y - 3) - 1) + b;
}

float cubic_in(float t, float b, float c, float d, float, float) {
    const float x = t / d;
    return c * x * x * x + b;
}
float cubic_out(float t, float b, float c, float d, float, float) {
    const float u = t / d - 1;
    return c * (u * u * u + 1) + b;
}
float cubic_in_out(float t, float b, float c, float d, float, float) {
    float y = t / (d / 2);
    if (y < 1) return c / 2 * y * y * y + b;
    // Shifting y from 1..2 to -1..0 makes the second half the point mirror of the first: y³ + 2
    // runs from 1 to 2.
    y -= 2;
    return c / 2 * (y * y * y + 2) + b;
}

float quart_in(float t, float b, float c, float d, float, float) {
    const float x = t / d;
    return c * x * x * x * x + b;
}
float quart_out(float t, float b, float c, float d, float, float) {
    const float u = t / d - 1;
    return -c * (u * u * u * u - 1) + b;
}
float quart_in_out(float t, float b, float c, float d, float, float) {
    float y = t / (d / 2);
    if (y < 1) return c / 2 * y * y * y * y + b;
    y -= 2;
    return -c / 2 * (y * y * y * y - 2) + b;
}

float quint_in(float t, float b, float c, float d, float, float) {
    const float x = t / d;
    return c * x * x * x * x * x + b;
}
float quint_out(float t, float b, float c, float d, float, float) {
    const float u = t / d - 1;
    return c * (u * u * u * u * u + 1) + b;
}
float quint_in_out(float t, float b, float c, float d, float, float) {
    float y = t / (d / 2);
    if (y < 1) return c / 2 * y * y * y * y * y + b;
    y -= 2;
    return c / 2 * (y * y * y * y * y + 2) + b;
}

float sine_in(float t, float b, float c, float d, float, float) {
    return c * (1 - cosine(t / d * static_cast<float>(pi / 2))) + b;
}
float sine_out(float t, float b, float c, float d, float, float) {
    return c * sine(t / d * static_cast<float>(pi / 2)) + b;
}
float sine_in_out(float t, float b, float c, float d, float, float) {
    return c / 2 * (1 - cosine(static_cast<float>(pi) * t / d)) + b;
}

float expo_in(float t, float b, float c, float d, float, float) {
    // 2^(10(x - 1)) is 2^-10 at t = 0, so the curve starts at b + c/1024 rather than exactly at b;
    // expo_out likewise ends at b + c (1 - 1/1024).
    return c * power_of_two(10 * (t / d - 1)) + b;
}
float expo_out(float t, float b, float c, float d, float, float) {
    return c * (1 - power_of_two(-10 * t / d)) + b;
}
float expo_in_out(float t, float b, float c, float d, float, float) {
    const float y = t / (d / 2);
    if (y < 1) return c / 2 * power_of_two(10 * (y - 1)) + b;
    return c / 2 * (2 - power_of_two(-10 * (y - 1))) + b;
}

float circ_in(float t, float b, float c, float d, float, float) {
    const float x = t / d;
    // A quarter circle; an x outside 0..1 makes the root's argument negative and the result NaN.
    return c * (1 - root(1 - x * x)) + b;
}
float circ_out(float t, float b, float c, float d, float, float) {
    const float u = t / d - 1;
    return c * root(1 - u * u) + b;
}
float circ_in_out(float t, float b, float c, float d, float, float) {
    float y = t / (d / 2);
    if (y < 1) return c / 2 * (1 - root(1 - y * y)) + b;
    y -= 2;
    return c / 2 * (root(1 - y * y) + 1) + b;
}

float back_in(float t, float b, float c, float d, float s, float) {
    const float x = t / d;
    // s sets the overshoot: with s = 0 this is cubic_in, and a positive s pulls the value below b
    // until x = s / (s + 1).
    return c * x * x * ((s + 1) * x - s) + b;
}
float back_out(float t, float b, float c, float d, float s, float) {
    const float u = t / d - 1;
    return c * (u * u * ((s + 1) * u + s) + 1) + b;
}
float back_in_out(float t, float b, float c, float d, float s, float) {
    // Each half uses 1.525 s in place of s; with s = 0 both halves reduce to cubic_in_out.
    const float s2 = s * 1.525f;
    float y = t / (d / 2);
    if (y < 1) return c / 2 * (y * y * ((s2 + 1) * y - s2)) + b;
    y -= 2;
    return c / 2 * (y * y * ((s2 + 1) * y + s2) + 2) + b;
}

// The amplitude and phase of an elastic curve. An amplitude below the change's magnitude (or
// none) swings by the change itself; the compare is in float, so asin never sees more than 1.
void elastic_shape(float c, float a, float p, float& amplitude, float& phase) {
    // The p/4 phase equals p / (2π) · asin(1), which is the formula's value at a = c.
    if (a == 0 || a < std::fabs(c)) {
        amplitude = c;
        phase = p / 4;
    } else {
        amplitude = a;
        phase = static_cast<float>(p / (2 * pi) * std::asin(static_cast<double>(c / a)));
    }
}

float elastic_in(float t, float b, float c, float d, float a, float p) {
    // The ends are returned exactly, without the oscillation term.
    if (t == 0) return b;
    float x = t / d;
    if (x == 1) return b + c;
    // A zero period means 0.3 of the duration: d = 10 gives p = 3.
    if (p == 0) p = d * 0.3f;
    float amplitude = 0;
    float phase = 0;
    elastic_shape(c, a, p, amplitude, phase);
    // x now runs from -1 to 0, so 2^(10x) grows the swing from 2^-10 of the amplitude to the full
    // amplitude at the end.
    x -= 1;
    return -(amplitude * power_of_two(10 * x) *
             sine((x * d - phase) * static_cast<float>(2 * pi) / p)) +
           b;
}
float elastic_out(float t, float b, float c, float d, float a, float p) {
    if (t == 0) return b;
    const float x = t / d;
    if (x == 1) return b + c;
    if (p == 0) p = d * 0.3f;
    float amplitude = 0;
    float phase = 0;
    elastic_shape(c, a, p, amplitude, phase);
    return amplitude * power_of_two(-10 * x) *
               sine((x * d - phase) * static_cast<float>(2 * pi) / p) +
           c + b;
}
float elastic_in_out(float t, float b, float c, float d, float a, float p) {
    if (t == 0) return b;
    float y = t / (d / 2);
    if (y == 2) return b + c;
    if (p == 0) p = d * (0.3f * 1.5f);
    float amplitude = 0;
    float phase = 0;
    elastic_shape(c, a, p, amplitude, phase);
    y -= 1;
    const float wave = sine((y * d - phase) * static_cast<float>(2 * pi) / p);
    // y < 0 is the first half, a growing swing around b; the second half decays around b + c; each
    // half is scaled by 0.5.
    if (y < 0) return -0.5f * (amplitude * power_of_two(10 * y) * wave) + b;
    return amplitude * power_of_two(-10 * y) * wave * 0.5f + c + b;
}

// Four parabolas of curvature 7.5625 = 2.75², split at x = 1, 2 and 2.5 over 2.75. The first rises
// from 0 to 1, and each later one starts and ends at 1 and dips to 0.75, 0.9375 and 0.984375 in
// turn.
float bounce_out(float t, float b, float c, float d, float, float) {
    float x = t / d;
    if (x < 1 / 2.75f) return c * (7.5625f * x * x) + b;
    if (x < 2 / 2.75f) {
        x -= 1.5f / 2.75f;
        return c * (7.5625f * x * x + 0.75f) + b;
    }
    if (x < 2.5f / 2.75f) {
        x -= 2.25f / 2.75f;
        return c * (7.5625f * x * x + 0.9375f) + b;
    }
    x -= 2.625f / 2.75f;
    return c * (7.5625f * x * x + 0.984375f) + b;
}
float bounce_in(float t, float b, float c, float d, float, float) {
    // Reversed in time and value: bounce_out is run back from t = d and subtracted from c.
    return c - bounce_out(d - t, 0, c, d, 0, 0) + b;
}
float bounce_in_out(float t, float b, float c, float d, float, float) {
    // Each half runs its curve at double speed and half height; the second half is lifted by c/2,
    // so t = d/2 gives b + c/2 from bounce_out(0) = 0.
    if (t < d / 2) return bounce_in(t * 2, 0, c, d, 0, 0) * 0.5f + b;
    return bounce_out(t * 2 - d, 0, c, d, 0, 0) * 0.5f + c * 0.5f + b;
}

// easing_function indexes straight into this table, so the order of its entries must follow the
// index list in easing.h.
constexpr std::array<easing_fn, easing_count> curves = {
    linear,      quad_in,     quad_out,      quad_in_out, cubic_in,    cubic_out,    cubic_in_out,
    quart_in,    quart_out,   quart_in_out,  quint_in,    quint_out,   quint_in_out, sine_in,
    sine_out,    sine_in_out, expo_in,       expo_out,    expo_in_out, circ_in,      circ_out,
    circ_in_out, back_in,     back_out,      back_in_out, elastic_in,  elastic_out,  elastic_in_out,
    bounce_in,   bounce_out,  bounce_in_out,
};

}  // namespace

// Any index outside 0..30, such as -1 or 31, falls back to linear.
easing_fn easing_function(int index) {
    if (index < 0 || index >= easing_count) return linear;
    return curves[static_cast<std::size_t>(index)];
}

}  // namespace osb
