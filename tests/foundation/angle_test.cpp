/*
 * Checks latitude, longitude and a test-only signed angle: the kind each reports from the sign of
 * its value, their ranges, how a decimal value splits into degrees, minutes and seconds and
 * combines back, and the text form with its rounding and carries. The signed subclass shows that
 * the letter printed at the end comes from the kinds the subclass reports, not from latitude or
 * longitude.
 */
#include "foundation/angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace osb {
namespace {

// The mark placed after the degrees in every expected text form below.
const std::string kDeg = "\xC2\xB0";

// An angle whose kinds are plus and minus, for the letters of those kinds.
class signed_angle final : public angular_distance {
  public:
    // The kind follows the sign of the value, so -2.5 prints with the minus letter and 2.5 with
    // the plus letter.
    hemisphere kind() const override { return kind_by_sign(); }
    hemisphere positive_kind() const override { return hemisphere::plus; }
    hemisphere negative_kind() const override { return hemisphere::minus; }
    int minimum() const override { return -360; }
    int maximum() const override { return 360; }
};

TEST(Angle, KindsAndRanges) {
    latitude lat;
    longitude lon;
    EXPECT_EQ(lat.decimal(), 0.0);
    EXPECT_EQ(lat.kind(), hemisphere::north);
    EXPECT_EQ(lon.kind(), hemisphere::east);
    EXPECT_EQ(lat.minimum(), -90);
    EXPECT_EQ(lat.maximum(), 90);
    EXPECT_EQ(lon.minimum(), -180);
    EXPECT_EQ(lon.maximum(), 180);
    lat.set_decimal(-1);
    lon.set_decimal(-1);
    EXPECT_EQ(lat.kind(), hemisphere::south);
    EXPECT_EQ(lon.kind(), hemisphere::west);
    // NaN is not negative-or-zero in any comparison, yet both types report the southern and
    // western kinds for it, and it is not split into degrees.
    lat.set_decimal(std::numeric_limits<double>::quiet_NaN());
    lon.set_decimal(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(lat.kind(), hemisphere::south);
    EXPECT_EQ(lon.kind(), hemisphere::west);
    EXPECT_EQ(lat.degrees(), 0u);
    EXPECT_TRUE(is_negative(hemisphere::minus));
    EXPECT_FALSE(is_negative(hemisphere::plus));
    // Pins the underlying value of this enumerator, so reordering the enum breaks this test.
    EXPECT_EQ(static_cast<int>(hemisphere::minus), 5);
}

TEST(Angle, SettersSplitAndCombine) {
    latitude lat;
    // The degrees and minutes are unsigned: -0.5 splits into 0 degrees and 30 minutes, and only
    // the kind keeps the sign.
    lat.set_decimal(-0.5);
    EXPECT_EQ(lat.degrees(), 0u);
    EXPECT_EQ(lat.minutes(), 30u);
    EXPECT_EQ(lat.seconds(), 0.0);
    EXPECT_EQ(lat.kind(), hemisphere::south);

    longitude lon;
    lon.set_decimal(180);
    EXPECT_EQ(lon.degrees(), 180u);
    EXPECT_EQ(lon.minutes(), 0u);
    EXPECT_EQ(lon.seconds(), 0.0);
    EXPECT_EQ(lon.kind(), hemisphere::east);

    // 10 + 30 / 60 = 10.5, negated because west is the negative kind.
    lon.set_dms(10, 30, 0, hemisphere::west);
    EXPECT_DOUBLE_EQ(lon.decimal(), -10.5);

    // The hemisphere alone gives the sign: a magnitude of -12.25 with north gives +12.25, and 0.25
    // * 60 = 15 minutes.
    lat.set_magnitude(-12.25, hemisphere::north);
    EXPECT_DOUBLE_EQ(lat.decimal(), 12.25);
    EXPECT_EQ(lat.minutes(), 15u);
    lat.set_magnitude(12.25, hemisphere::south);
    EXPECT_DOUBLE_EQ(lat.decimal(), -12.25);

    // 8.5 minutes splits into 8 minutes and 0.5 * 60 = 30 seconds, while decimal_minutes still
    // returns 8.5.
    lat.set_degrees_minutes(48, 8.5, hemisphere::north);
    EXPECT_EQ(lat.minutes(), 8u);
    EXPECT_DOUBLE_EQ(lat.seconds(), 30.0);
    EXPECT_DOUBLE_EQ(lat.decimal_minutes(), 8.5);
    EXPECT_DOUBLE_EQ(lat.decimal(), 48 + 8.5 / 60);

    EXPECT_DOUBLE_EQ(angular_distance::degrees_from_minutes(10, 30), 10.5);
    // 1 + 30 / 60 + 36 / 3600 = 1 + 0.5 + 0.01 = 1.51, made negative by the minus kind.
    EXPECT_DOUBLE_EQ(angular_distance::to_decimal(1, 30, 36, hemisphere::minus), -1.51);

    lat.set_decimal(1e300);  // far out of range: stored, but not split
    EXPECT_EQ(lat.decimal(), 1e300);
    EXPECT_EQ(lat.degrees(), 0u);
    EXPECT_EQ(lat.minutes(), 0u);
}

// Seconds that are exactly zero print as "0"; any other seconds print with two decimals. For
// -122.4194: 0.4194 * 60 = 25.164 minutes, and 0.164 * 60 = 9.84 seconds.
TEST(Angle, TextForm) {
    struct Case {
        double decimal;
        bool is_latitude;
        const char* separator;
        std::string want;
    } cases[] = {
        {48.13986, true, "", "48" + kDeg + "8'23.50\"N"},
        {-0.5, true, "", "0" + kDeg + "30'0\"S"},
        {-0.5, true, " ", "0" + kDeg + " 30' 0\" S"},
        {11.5, false, "", "11" + kDeg + "30'0\"E"},
        {-122.4194, false, "", "122" + kDeg + "25'9.84\"W"},
        {0.0, true, "", "0" + kDeg + "0'0\"N"},
        // Seconds that would print as 60.00 carry into the minutes, and on into the degrees.
        {10.1, true, "", "10" + kDeg + "6'0.00\"N"},
        {-10.99999999, false, "", "11" + kDeg + "0'0.00\"W"},
        {59.9999999, true, "", "60" + kDeg + "0'0.00\"N"},
    };
    for (const Case& c : cases) {
        latitude lat;
        longitude lon;
        // The letters come from whichever object is chosen; both objects are made fresh in each
        // pass, so no earlier case leaks into the next.
        angular_distance& a = c.is_latitude ? static_cast<angular_distance&>(lat) : lon;
        a.set_decimal(c.decimal);
        EXPECT_EQ(a.to_string(c.separator), c.want) << c.decimal;
    }
}

TEST(Angle, SecondsDecimalsAndLetters) {
    latitude lat;
    // 0.004 seconds rounds to 0.00, but since it is not exactly zero it still prints with two
    // decimals.
    lat.set_dms(1, 2, 0.004, hemisphere::north);
    EXPECT_EQ(lat.to_string(""), "1" + kDeg + "2'0.00\"N");
    lat.set_dms(1, 2, 59.994, hemisphere::north);
    EXPECT_EQ(lat.to_string(""), "1" + kDeg + "2'59.99\"N");
    // 59.996 rounds to 60.00 seconds, which carries into 60 minutes and then into the degrees: 1
    // degree 59 minutes becomes 2 degrees 0 minutes.
    lat.set_dms(1, 59, 59.996, hemisphere::south);
    EXPECT_EQ(lat.to_string(""), "2" + kDeg + "0'0.00\"S");
    lat.set_dms(1, 2, 75.5, hemisphere::north);  // stored as given, printed as stored
    EXPECT_EQ(lat.to_string(""), "1" + kDeg + "2'75.50\"N");

    signed_angle s;
    s.set_decimal(-2.5);
    EXPECT_EQ(s.to_string(""), "2" + kDeg + "30'0\"-");
    s.set_decimal(2.5);
    EXPECT_EQ(s.to_string(""), "2" + kDeg + "30'0\"+");
}

}  // namespace
}  // namespace osb
