// The small JPEG in a Canon CR2 file's second directory, decoded as the
// thumbnail for small requests: given a JFIF header, cropped to the photo's
// proportions and turned upright.
#pragma once

#include <string>

#include "imaging/image_options.h"

namespace pix {

// Decodes the IFD1 JPEG of the CR2 file into options.result (RGB 8-bit, scaled
// for the requested size). 0 when the directories were read, with or without
// an image (the result is untouched when IFD1 holds no JPEG); 1 when the file
// cannot be opened, is not TIFF-structured, has no second directory or a
// corrupt one. options.orientation is not changed.
int read_cr2_thumbnail(const std::string& path, read_image_options& options);

}  // namespace pix
