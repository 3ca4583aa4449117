// Reading the track points of a GPX file, streamed through expat: time grows linearly with the
// file and memory with the points (and the longest single token), not with the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/date_time.h"

namespace osb {

struct track_point {
    double latitude = 0;   // decimal degrees
    double longitude = 0;  // decimal degrees
    double elevation = 0;  // 0 when the point has none
    date_time time;
};

// The most points one file may give; a file with more is refused (about 512 MB of points).
inline constexpr std::uint64_t most_track_points = 16'000'000;

// Appends the points of the GPX file at path to out: the "trkpt" elements of every segment
// ("trkseg" and the elements after it) of every track ("trk" and the elements of the root
// "gpx" after it). A point's latitude and longitude are its "lat" and "lon" attributes (0 when
// missing), its elevation the text of its first "ele" child (0 without one), its time the
// text of its first "time" child read as UTC (the time it was read without one). Numbers read
// as strtod reads them in the C locale.
// Nothing is appended when the file cannot be read, is not well-formed XML (a truncated file
// among them), declares entities, nests elements more than 256 deep, holds a single token
// (a tag, comment or processing instruction) longer than 128 MiB, or holds more than
// most_track_points points; the reason goes to the log. Room for a point per 100 bytes of the file is reserved in out ahead, so a usual
// track is never copied while it grows.
void read_gpx_track(const std::string& path, std::vector<track_point>& out);

}  // namespace osb
