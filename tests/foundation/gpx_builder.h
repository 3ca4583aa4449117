// Builds GPX text for the GPX reader's tests and its benchmark: whole tracks of generated
// points, written in pieces so that a large file never sits in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>

namespace osb::test {

// "2024-05-01T10:00:00Z" for seconds since the epoch.
inline std::string gpx_time(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    gmtime_r(&t, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

// One point as a GPS logger writes it, with the number of satellites when one is given.
inline std::string gpx_point(double lat, double lon, double ele, std::int64_t seconds,
                             int satellites = -1) {
    char text[256];
    const int n = std::snprintf(text, sizeof text,
                                "      <trkpt lat=\"%.7f\" lon=\"%.7f\">\n        <ele>%.1f</ele>\n"
                                "        <time>%s</time>\n",
                                lat, lon, ele, gpx_time(seconds).c_str());
    std::string point(text, static_cast<std::size_t>(n));
    if (satellites >= 0) point += "        <sat>" + std::to_string(satellites) + "</sat>\n";
    return point + "      </trkpt>\n";
}

inline std::string gpx_head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"kestrelview tests\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "  <metadata><name>walk</name></metadata>\n"
           "  <trk>\n    <name>walk</name>\n    <trkseg>\n";
}

inline std::string gpx_tail() {
    return "    </trkseg>\n  </trk>\n</gpx>\n";
}

// The i-th point of a generated walk: one point a second from `start`, drifting north-east.
inline double walk_latitude(std::uint64_t i) {
    return 47.0 + static_cast<double>(i) * 1e-6;
}
inline double walk_longitude(std::uint64_t i) {
    return 8.0 + static_cast<double>(i) * 2e-6;
}
inline double walk_elevation(std::uint64_t i) {
    return 400.0 + static_cast<double>(i % 1000) / 10;
}

// Writes a whole track of `count` points, one a second from `start` (seconds since the epoch),
// with satellite counts when asked (about 150 bytes a point, 129 without).
inline void write_gpx_walk(std::ostream& out, std::uint64_t count, std::int64_t start,
                           bool satellites = false) {
    out << gpx_head();
    for (std::uint64_t i = 0; i < count; ++i)
        out << gpx_point(walk_latitude(i), walk_longitude(i), walk_elevation(i),
                         start + static_cast<std::int64_t>(i),
                         satellites ? 4 + static_cast<int>(i % 9) : -1);
    out << gpx_tail();
}

}  // namespace osb::test
