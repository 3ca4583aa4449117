// The camera values of a camera raw file (size, capture time, make, model,
// exposure) as Exif tags, read by the imaging library's raw decoder.
#pragma once

#include <string>

#include "metadata/tag.h"

namespace meta {

// Appends the file's camera tags (group "exif": PixelXDimension,
// PixelYDimension, DateTimeOriginal, Make, Model, FNumber, ExposureTime,
// ISOSpeedRatings, FocalLength; values the file does not record are left out).
// False, with the list unchanged, when the decoder cannot identify the file.
[[nodiscard]] bool raw_read_metadata(const std::string& path, tag_list& tags);

}  // namespace meta
