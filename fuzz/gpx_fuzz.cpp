// Fuzz target: the GPX track reader (expat streamed, the walk over tracks, segments and points,
// numbers and times) over the input as a file. A read either appends every point or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/gpx_track.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::memory_file input(data, size);
    if (!input.ok()) return 0;
    std::vector<osb::track_point> points(2);
    points[1].latitude = 91;
    osb::read_gpx_track(input.path(), points);
    if (points.size() < 2 || points[1].latitude != 91) std::abort();  // lost what it held
    return 0;
}
