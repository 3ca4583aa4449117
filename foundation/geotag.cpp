// Placing photos on a track.
#include "foundation/geotag.h"

#include <cmath>
#include <cstdlib>

namespace osb {
namespace {

void take_position(geotag_record& photo, const track_point& p) {
    photo.latitude = p.latitude;
    photo.longitude = p.longitude;
    photo.elevation = p.elevation;
    photo.located = true;
    photo.changed = true;
}

// Both flags are cleared first, so any early return leaves the photo unplaced. The track must not
// be empty, since its front and back are read without a check.
void place(const std::vector<track_point>& track, geotag_record& photo, double tolerance) {
    photo.located = false;
    photo.changed = false;
    const date_time t = photo.photo_time;
    const track_point& first = track.front();
    const track_point& last = track.back();

    const double d1 = date_time::seconds_between(t, first.time);
    if (d1 <= 0) {  // not after the first point
        // The distance is cut to whole seconds before the strict test, so with tolerance 5 a photo
        // 5.9 s before the first point is placed, but one 6 s before is not.
        if (std::trunc(std::fabs(d1)) < tolerance) take_position(photo, first);
        return;
    }
    const double d2 = date_time::seconds_between(t, last.time);
    if (d2 >= 0) {  // not before the last point
        if (std::trunc(std::fabs(d2)) < tolerance) take_position(photo, last);
        return;
    }
    if (track.size() < 2) return;
    // j ends at the first point, from index 1 on, whose time is not before t. Since t lies
    // strictly between the first and last times, a time-ordered track always has one.
    std::size_t j = 1;
    while (j < track.size() && track[j].time < t) ++j;
    if (j == track.size()) return;  // a track out of order
    // c is the whole seconds from the photo forward to the next point, b.
    const double c = std::trunc(std::fabs(date_time::seconds_between(t, track[j].time)));
    if (c > tolerance) return;
    const track_point& a = track[j - 1];
    const track_point& b = track[j];
    const double dt = date_time::seconds_between(b.time, a.time);
    if (!(dt > 0)) return;  // a track out of order
    // f is how far from a to b the photo falls. With a at 0 s, b at 10 s and the photo at 7 s, c
    // is 3, dt is 10 and f is 0.7. track_time is then a plus 7 s, and each coordinate moves 70% of
    // the way.
    const double f = (dt - c) / dt;
    photo.track_time = a.time.add_seconds(std::trunc(dt * f));
    photo.latitude = a.latitude + f * (b.latitude - a.latitude);
    photo.longitude = a.longitude + f * (b.longitude - a.longitude);
    photo.elevation = a.elevation + f * (b.elevation - a.elevation);
    photo.located = true;
    photo.changed = true;
}

}  // namespace

const track_point* earliest_track_point(const std::vector<track_point>& track) {
    const track_point* best = nullptr;
    for (const auto& p : track)
        if (best == nullptr || p.time < best->time) best = &p;
    return best;
}

const track_point* latest_track_point(const std::vector<track_point>& track) {
    if (track.empty()) return nullptr;
    const track_point* best = &track.back();
    for (const auto& p : track)
        if (p.time > best->time) best = &p;
    return best;
}

const geotag_record* earliest_photo(const std::vector<geotag_record>& photos) {
    const geotag_record* best = nullptr;
    for (const auto& p : photos)
        if (best == nullptr || p.photo_time < best->photo_time) best = &p;
    return best;
}

void geotag_photos(const std::vector<track_point>& track, std::vector<geotag_record>& photos,
                   int tolerance) {
    // An empty track returns before place, which reads its ends. The photos then keep their flags
    // from before.
    if (track.empty()) return;
    for (auto& photo : photos) place(track, photo, tolerance);
}

}  // namespace osb
