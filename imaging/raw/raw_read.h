// The raw-file entry points of the image-file facade: a raw file's image (its
// embedded thumbnail, or a levelled half-size decode), its size and
// orientation.
#pragma once

#include <string>

#include "imaging/image_options.h"

namespace pix {

// CR2 files asked for sizes 1 to 160: the small JPEG of their second
// directory (RGB 8-bit, enlarged to the wanted height when well below it),
// when it decodes. Otherwise, with options.fast 1 the embedded thumbnail;
// otherwise the half-size decode with automatic levels (RGB 16-bit). Each
// comes upright when the options ask for it; the last two also put the file's
// orientation in options.orientation. Each read is a run of a new raw decoder,
// made once more when it gives nothing. True when options.result holds an
// image; false, with it empty, otherwise.
[[nodiscard]] bool raw_read_image(const std::string& path, read_image_options& options);

// File and folder names (always), then the displayed size and orientation from
// identification: width and height are exchanged for a landscape sensor whose
// orientation turns it a quarter. False when the file could not be identified
// (size and orientation then keep the caller's values).
[[nodiscard]] bool raw_read_image_info(const std::string& path, image_info& info);

// The file's orientation from identification; false, with `orientation`
// untouched, when the file could not be identified.
[[nodiscard]] bool raw_read_orientation(const std::string& path, unsigned& orientation);

// Raw files are never changed here.
[[nodiscard]] bool raw_write_orientation();

}  // namespace pix
