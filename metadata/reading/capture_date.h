// The capture date of a JPEG file as the Exif tool takes it: from every Exif APP1 segment
// before the image data, DateTimeOriginal wins; DateTime or DateTimeDigitized serve while no
// date starting with a digit has been taken. No global state, nothing printed, never exits.
#pragma once

#include <string>

#include "metadata/byte_block.h"

namespace meta {

// The date in the Exif layout "YYYY:MM:DD HH:MM:SS" (at most 19 characters, as written in the
// file); empty when the file is no JPEG, cannot be read or holds no date.
std::string read_exif_capture_date(const std::string& path);

// The same from the head of a JPEG file as formats::read_jpeg_head reads it.
std::string exif_capture_date_in_head(bytes_view jpeg_head);

// Applies the rule to one APP1 payload (starting with "Exif\0\0"), updating `date`.
void update_capture_date(bytes_view app1_payload, std::string& date);

}  // namespace meta
