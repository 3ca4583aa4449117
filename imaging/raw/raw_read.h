// The raw-file entry points of the image-file facade: a raw file's image (its
// embedded thumbnail, or a levelled half-size decode), its size and
// orientation.
#pragma once

#include <string>

#include "imaging/image_options.h"

namespace pix {

// With options.fast 1 the embedded thumbnail; otherwise the half-size decode
// with automatic levels (RGB 16-bit). Either comes upright when the options
// ask for it, and options.orientation holds the file's orientation. True when
// options.result holds an image; false, with it empty, otherwise.
bool raw_read_image(const std::string& path, read_image_options& options);

// File and folder names (always), then the displayed size and orientation from
// identification: width and height are exchanged for a landscape sensor whose
// orientation turns it a quarter. False when the file could not be identified
// (size and orientation then keep the caller's values).
bool raw_read_image_info(const std::string& path, image_info& info);

// The file's orientation from identification; false, with `orientation`
// untouched, when the file could not be identified.
bool raw_read_orientation(const std::string& path, unsigned& orientation);

// Raw files are never changed here.
bool raw_write_orientation();

}  // namespace pix
