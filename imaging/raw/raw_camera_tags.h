// The texts of a raw file's camera numbers as its Exif tags hold them; the metadata library
// makes the tags (metadata/reading/raw_metadata.h). A number the file does not record (zero,
// negative, not finite or too large) gives an empty text.
#pragma once

#include <string>

namespace pix {

// FNumber: "56/10" for f/5.6 and "8/1" for f/8.
std::string raw_f_number_text(float aperture);
// ExposureTime: "1/250sec" for 1/250 s, "3/10sec" for 0.3 s and "2/1sec" for 2 s (rounded).
std::string raw_exposure_time_text(float seconds);
// FocalLength: "35/1" for 35.7 mm (whole millimetres).
std::string raw_focal_length_text(float millimetres);
// ISOSpeedRatings: "200" (rounded).
std::string raw_iso_text(float iso);

}  // namespace pix
