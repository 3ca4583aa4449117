// The texts of a raw file's camera values as Exif tags (id, key, value, type
// and the second flag); the metadata library turns them into its tags.
#pragma once

#include <string>
#include <vector>

#include "imaging/raw/raw_decoder.h"

namespace pix {

struct raw_tag_text {
    std::string id;   // "0xa002"
    std::string key;  // "PixelXDimension"
    std::string value;
    std::string type;  // "SHORT", "ASCII" or "RATIONAL"
    bool second_flag = false;
};

// In this order: PixelXDimension, PixelYDimension, DateTimeOriginal, Make,
// Model, FNumber, ExposureTime, ISOSpeedRatings, FocalLength. Values the file
// does not record (no capture time, a zero or invalid number) are left out.
// FNumber is "56/10" for f/5.6 and "8/1" for f/8; ExposureTime "1/250sec"
// for 1/250 s, "3/10sec" for 0.3 s and "2/1sec" for 2 s (both rounded).
std::vector<raw_tag_text> raw_camera_tag_texts(const raw_camera_values& camera);

// The three number texts on their own.
std::string raw_f_number_text(float aperture);
std::string raw_exposure_time_text(float seconds);
std::string raw_focal_length_text(float millimetres);

}  // namespace pix
