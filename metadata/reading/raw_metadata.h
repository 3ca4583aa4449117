// The camera values of a camera raw file (size, capture time, make, model,
// exposure) as Exif tags, read by the imaging library's raw decoder.
#pragma once

#include <string>

#include "imaging/raw/raw_decoder.h"
#include "metadata/tag.h"

namespace meta {

// Appends the tags of camera values, in this order: PixelXDimension, PixelYDimension,
// DateTimeOriginal, Make, Model, FNumber, ExposureTime, ISOSpeedRatings, FocalLength (group
// "exif", id the tag's number in hexadecimal). Values the file does not record (no capture
// time, a zero or invalid number) are left out.
void add_raw_camera_tags(const pix::raw_camera_values& camera, tag_list& tags);

// Appends the file's camera tags, as add_raw_camera_tags does. False, with the list
// unchanged, when the decoder cannot identify the file.
[[nodiscard]] bool raw_read_metadata(const std::string& path, tag_list& tags);

}  // namespace meta
