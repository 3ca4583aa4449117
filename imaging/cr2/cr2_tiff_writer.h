// Writes decoded CR2 data as an uncompressed RGB TIFF of 8 or 16 bits per sample, for a look
// at the data: the picture inside the trim borders, each channel brightened on its own.
#pragma once

#include <cstdint>

#include "foundation/stream.h"
#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

// The header before the image data: the TIFF header, one directory of 12 entries and its
// values (little-endian, one strip).
inline constexpr std::uint32_t tiff_header_size = 180;

// Writes the record's data inside its trim borders as RGB with `bits` (8 or 16) per sample
// to `output`: each channel scaled so that twice its mean becomes 0.98 of full scale, and
// clipped. Sensor data is halved: each 2 x 2 block (red, green / green, blue, counted from the
// sensor's top left corner) gives one pixel, the two greens averaged. False, with the reason
// in the log ("Invalid precision (%d) for WriteTiff()", "unknown image type in WriteTiff()"),
// when nothing or not everything was written.
[[nodiscard]] bool WriteTiff(const cr2_record& record, int bits, osb::stream& output);

}  // namespace pix::cr2
