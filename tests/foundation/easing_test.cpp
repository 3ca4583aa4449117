// Tests of the easing curves: every curve at its start, middle and end against values worked
// out by hand from the curve formulas, and the elastic amplitude edge.
#include "foundation/easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace osb {
namespace {

// b = 2, c = 10, d = 20: a curve's value at t is b + c * unit.
constexpr float b = 2;
constexpr float c = 10;
constexpr float d = 20;

struct curve_case {
    int index;
    const char* name;
    double start;   // unit value at t = 0
    double middle;  // at t = d / 2
    double end;     // at t = d
};

// Middle values: x = 1/2 for the in and out curves, y = 1 (the second branch) for in-out.
// sine in 1 - cos(pi/4); circular in 1 - sqrt(3/4); back curves with no overshoot are cubic;
// elastic in: -2^-5 * sin((-d/2 - 0.075 d) 2 pi / 0.3 d) = -2^-5 * sin(-23 pi / 6) = -1/64;
// bounce out: 7.5625 (1/2 - 1.5/2.75)^2 + 0.75 = 0.765625.
const std::vector<curve_case> curves = {
    {0, "linear", 0, 0.5, 1},
    {1, "quadratic in", 0, 0.25, 1},
    {2, "quadratic out", 0, 0.75, 1},
    {3, "quadratic in-out", 0, 0.5, 1},
    {4, "cubic in", 0, 0.125, 1},
    {5, "cubic out", 0, 0.875, 1},
    {6, "cubic in-out", 0, 0.5, 1},
    {7, "quartic in", 0, 0.0625, 1},
    {8, "quartic out", 0, 0.9375, 1},
    {9, "quartic in-out", 0, 0.5, 1},
    {10, "quintic in", 0, 0.03125, 1},
    {11, "quintic out", 0, 0.96875, 1},
    {12, "quintic in-out", 0, 0.5, 1},
    {13, "sine in", 0, 1 - std::sqrt(0.5), 1},
    {14, "sine out", 0, std::sqrt(0.5), 1},
    {15, "sine in-out", 0, 0.5, 1},
    {16, "exponential in", 1.0 / 1024, 1.0 / 32, 1},
    {17, "exponential out", 0, 1 - 1.0 / 32, 1 - 1.0 / 1024},
    {18, "exponential in-out", 1.0 / 2048, 0.5, 1 - 1.0 / 2048},
    {19, "circular in", 0, 1 - std::sqrt(0.75), 1},
    {20, "circular out", 0, std::sqrt(0.75), 1},
    {21, "circular in-out", 0, 0.5, 1},
    {22, "back in", 0, 0.125, 1},
    {23, "back out", 0, 0.875, 1},
    {24, "back in-out", 0, 0.5, 1},
    {25, "elastic in", 0, -1.0 / 64, 1},
    {26, "elastic out", 0, 1 + 1.0 / 64, 1},
    {27, "elastic in-out", 0, 0.5, 1},
    {28, "bounce in", 0, 1 - 0.765625, 1},
    {29, "bounce out", 0, 0.765625, 1},
    {30, "bounce in-out", 0, 0.5, 1},
};

TEST(Easing, EveryCurveAtStartMiddleAndEnd) {
    ASSERT_EQ(curves.size(), static_cast<std::size_t>(easing_count));
    for (const auto& k : curves) {
        SCOPED_TRACE(k.name);
        const easing_fn f = easing_function(k.index);
        ASSERT_NE(f, nullptr);
        EXPECT_NEAR(f(0, b, c, d, 0, 0), b + c * k.start, 1e-4);
        EXPECT_NEAR(f(d / 2, b, c, d, 0, 0), b + c * k.middle, 1e-4);
        EXPECT_NEAR(f(d, b, c, d, 0, 0), b + c * k.end, 1e-4);
        // Exactly on b and b + c where the curve is meant to be.
        if (k.start == 0) {
            EXPECT_EQ(f(0, b, c, d, 0, 0), b);
        }
        if (k.end == 1) {
            EXPECT_FLOAT_EQ(f(d, b, c, d, 0, 0), b + c);
        }
    }
}

TEST(Easing, IndicesOutsideTheTableAreLinear) {
    for (int index : {31, 1000, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(easing_function(index), easing_function(0));
    }
}

TEST(Easing, BackCurvesWithOvershoot) {
    const float s = 1.70158f;
    // back in at x = 1/2: x^2 ((s + 1) x - s).
    EXPECT_NEAR(easing_function(22)(d / 2, 0, 1, d, s, 0), 0.25 * (2.70158 * 0.5 - 1.70158), 1e-5);
    // back out at x = 1/2: u = -1/2, u^2 ((s + 1) u + s) + 1.
    EXPECT_NEAR(easing_function(23)(d / 2, 0, 1, d, s, 0), 0.25 * (-2.70158 * 0.5 + 1.70158) + 1,
                1e-5);
}

TEST(Easing, ElasticAmplitudeBelowTheChangeSwingsByTheChange) {
    // An amplitude between the change truncated (2) and the change (2.5) gave asin(2.5 / 2.2):
    // not a number. It now swings as with no amplitude at all.
    for (int index : {25, 26, 27}) {
        SCOPED_TRACE(index);
        const easing_fn f = easing_function(index);
        for (float t : {1.0f, 5.0f, 10.0f, 15.0f, 19.0f}) {
            const float v = f(t, 0, 2.5f, d, 2.2f, 0);
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_FLOAT_EQ(v, f(t, 0, 2.5f, d, 0, 0));
        }
        // An amplitude above the change is used, with its phase.
        const float wide = f(4, 0, 2.5f, d, 4.0f, 0);
        EXPECT_TRUE(std::isfinite(wide));
        EXPECT_GT(std::fabs(wide - f(4, 0, 2.5f, d, 0, 0)), 1e-3);
    }
}

}  // namespace
}  // namespace osb
