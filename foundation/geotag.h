// Placing photos on a GPS track by their capture time: a photo near a track point takes its
// position, one between two points a position interpolated between them.
#pragma once

#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/gpx_track.h"

namespace osb {

struct geotag_record {
    std::string photo;  // what the record stands for; never read or written here
    date_time photo_time;
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
    date_time track_time;  // the time on the track of an interpolated position
    bool located = false;  // both flags: true when this run gave the photo a position
    bool changed = false;
};

// The point with the smallest time, the first of equals; null for an empty list.
const track_point* earliest_track_point(const std::vector<track_point>& track);
// The point with the greatest time: the last point unless a point before it is strictly
// later, then the first such point of the greatest time; null for an empty list.
const track_point* latest_track_point(const std::vector<track_point>& track);
// The record with the smallest photo time, the first of equals; null for an empty list.
const geotag_record* earliest_photo(const std::vector<geotag_record>& photos);

// Places each photo on the track (points in time order). Before the first point or after the
// last, a photo less than tolerance seconds away takes that point's position. Between them it
// is interpolated between the points around it when the next point is at most tolerance
// seconds away. Photos left alone get both flags false.
void geotag_photos(const std::vector<track_point>& track, std::vector<geotag_record>& photos,
                   int tolerance);

}  // namespace osb
