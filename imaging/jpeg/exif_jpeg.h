// The Exif thumbnail and the Exif orientation of JPEG files: found among the
// markers that libjpeg keeps, or by walking the file's markers up to the image
// data for the in-place rewrite of the Orientation entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "imaging/jpeg/jpeg_library.h"

namespace pix::jpeg {
class decompressor;
}

namespace pix {

// Keeps the APP1 markers, reads the header and returns the Exif thumbnail's
// bytes (the last APP1 that yields one wins), empty when there is none or the
// library reports an error. The bytes live as long as the decompressor.
std::span<const std::uint8_t> extract_exif_thumbnail(jpeg::decompressor& decoder);

// The Exif thumbnail among already kept markers.
std::span<const std::uint8_t> exif_thumbnail_in(const jpeg_marker_struct* markers);

// The Orientation value of the first Exif APP1 among kept markers, 0 when none.
unsigned exif_orientation_in(const jpeg_marker_struct* markers);

// On a file open at its start: with `orientation` 0, reads the Orientation
// value into it (left 0 when there is none) and reports whether one was
// found; otherwise rewrites the entry in place with that value (1 to 8) and
// reports whether it was written. No entry is ever added.
[[nodiscard]] bool exif_orientation_io(std::FILE* file, unsigned& orientation);

// True when the file could be read; the orientation is 0 when it has none.
[[nodiscard]] bool read_jpeg_orientation(const std::string& path, unsigned& orientation);

// Rewrites the Orientation entry in place. False for a value outside 1 to 8,
// a file that cannot be opened, a file without the entry, or a failed write.
[[nodiscard]] bool write_jpeg_orientation(const std::string& path, int orientation);

}  // namespace pix
