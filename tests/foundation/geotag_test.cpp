// Tests of placing photos on a track: the ends with their strict tolerance, the middle with its
// inclusive one, interpolation, and the earliest and latest points and photos.
#include "foundation/geotag.h"

#include <gtest/gtest.h>

#include <vector>

namespace osb {
namespace {

constexpr std::time_t t0 = 1714557600;  // 2024-05-01T10:00:00Z

track_point at(std::time_t offset, double lat, double lon, double ele) {
    track_point p;
    p.latitude = lat;
    p.longitude = lon;
    p.elevation = ele;
    p.time = date_time(t0 + offset);
    return p;
}

// Points at 0, 100 and 200 s: (10, 20, 100), (11, 22, 200), (13, 26, 400).
std::vector<track_point> track() {
    return {at(0, 10, 20, 100), at(100, 11, 22, 200), at(200, 13, 26, 400)};
}

TEST(Geotag, PlacesPhotosByTime) {
    struct photo_case {
        const char* label;
        std::time_t offset;  // photo time after the first point
        int tolerance;
        bool placed;
        double lat, lon, ele;
        std::time_t track_time;  // offset; -1 when no interpolation writes it
    };
    const std::vector<photo_case> cases = {
        {"on the first point", 0, 1, true, 10, 20, 100, -1},
        {"on the first point, tolerance 0: 0 is not below 0", 0, 0, false, 0, 0, 0, -1},
        {"10 s before the first, tolerance 10: left alone", -10, 10, false, 0, 0, 0, -1},
        {"10 s before the first, tolerance 11: the first point", -10, 11, true, 10, 20, 100, -1},
        {"on the last point", 200, 1, true, 13, 26, 400, -1},
        {"10 s after the last, tolerance 10: left alone", 210, 10, false, 0, 0, 0, -1},
        {"10 s after the last, tolerance 11: the last point", 210, 11, true, 13, 26, 400, -1},
        {"exactly on an inner point (f = 1)", 100, 5, true, 11, 22, 200, 100},
        {"1 s after the first point, tolerance 99: f = 1/100", 1, 99, true, 10.01, 20.02, 101, 1},
        {"between points, the next exactly tolerance away (inclusive)", 150, 50, true, 12, 24, 300,
         150},
        {"between points, the next one more than tolerance away", 150, 49, false, 0, 0, 0, -1},
        {"in a gap longer than the tolerance, near the next point", 195, 5, true, 12.9, 25.8, 390,
         195},
        {"in a gap, near the previous point only", 105, 5, false, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<geotag_record> photos(1);
        photos[0].photo = "IMG_0001.JPG";
        photos[0].photo_time = date_time(t0 + c.offset);
        photos[0].track_time = date_time(date_time::invalid);
        photos[0].located = photos[0].changed = !c.placed;  // reset by the run
        geotag_photos(track(), photos, c.tolerance);
        const geotag_record& r = photos[0];
        EXPECT_EQ(r.photo, "IMG_0001.JPG");
        EXPECT_EQ(r.located, c.placed);
        EXPECT_EQ(r.changed, c.placed);
        EXPECT_NEAR(r.latitude, c.lat, 1e-9);
        EXPECT_NEAR(r.longitude, c.lon, 1e-9);
        EXPECT_NEAR(r.elevation, c.ele, 1e-9);
        EXPECT_EQ(r.track_time.value(), c.track_time == -1 ? -1 : t0 + c.track_time);
    }
}

TEST(Geotag, SinglePointTrackAndEmptyLists) {
    const std::vector<track_point> one = {at(0, 1, 2, 3)};
    std::vector<geotag_record> photos(2);
    photos[0].photo_time = date_time(t0 - 2);
    photos[1].photo_time = date_time(t0 + 2);
    geotag_photos(one, photos, 3);
    EXPECT_TRUE(photos[0].located);
    EXPECT_TRUE(photos[1].located);  // after the last point (which is the first)
    EXPECT_EQ(photos[1].latitude, 1);

    std::vector<geotag_record> untouched(1);
    untouched[0].photo_time = date_time(t0);
    untouched[0].located = true;
    untouched[0].latitude = 7;
    geotag_photos({}, untouched, 100);
    EXPECT_TRUE(untouched[0].located);
    EXPECT_EQ(untouched[0].latitude, 7);
    std::vector<geotag_record> none;
    geotag_photos(track(), none, 100);
    EXPECT_TRUE(none.empty());
}

TEST(Geotag, EarliestAndLatest) {
    EXPECT_EQ(earliest_track_point({}), nullptr);
    EXPECT_EQ(latest_track_point({}), nullptr);
    EXPECT_EQ(earliest_photo({}), nullptr);

    // Times 5, 1, 9, 1, 9: earliest the first 1 (index 1); latest: the last point (9) is
    // among the greatest, so it wins.
    std::vector<track_point> t = {at(5, 0, 0, 0), at(1, 1, 0, 0), at(9, 2, 0, 0), at(1, 3, 0, 0),
                                  at(9, 4, 0, 0)};
    EXPECT_EQ(earliest_track_point(t), &t[1]);
    EXPECT_EQ(latest_track_point(t), &t[4]);
    // Times 9, 3, 9, 2: the last is not among the greatest; the first 9 wins.
    std::vector<track_point> u = {at(9, 0, 0, 0), at(3, 0, 0, 0), at(9, 0, 0, 0), at(2, 0, 0, 0)};
    EXPECT_EQ(latest_track_point(u), &u[0]);

    std::vector<geotag_record> photos(3);
    photos[0].photo_time = date_time(t0 + 4);
    photos[1].photo_time = date_time(t0 + 2);
    photos[2].photo_time = date_time(t0 + 2);
    EXPECT_EQ(earliest_photo(photos), &photos[1]);
}

}  // namespace
}  // namespace osb
