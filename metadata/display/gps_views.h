// A photo's capture date and GPS position from its tags, as values and as display texts,
// from the Exif and GPS directories or the XMP Exif properties; and GPS tags made from a
// position. Mixed values (several photos) are recognised and passed on unconverted.
#pragma once

#include <string>

#include "foundation/angle.h"
#include "foundation/date_time.h"
#include "metadata/tag.h"

namespace meta {

// Exif DateTimeOriginal, else DateTime, read with the Exif layout; false (out untouched)
// when neither exists.
[[nodiscard]] bool get_capture_date(const tag_list& tags, osb::date_time& out);

// The position of the Exif or GPS tag, else of the XMP property. The hemisphere is the
// reference tag's ("N" north, anything else south; "W" west, anything else east), else the
// letter an XMP value ends with, else south or east. A mixed value: true, out untouched.
// No tag, or a value without a position: out := 0, false.
[[nodiscard]] bool get_gps_latitude(const tag_list& tags, osb::latitude& out);
[[nodiscard]] bool get_gps_longitude(const tag_list& tags, osb::longitude& out);
// Metres from the GPS tag, else the XMP property, each 'n/d' or a decimal number (the
// altitude reference is not applied). Mixed: true, out untouched; none: out := 0, false.
[[nodiscard]] bool get_gps_altitude(const tag_list& tags, float& out);
// The three getters; the altitude getter's result.
[[nodiscard]] bool get_gps_position(const tag_list& tags, osb::latitude& latitude,
                                    osb::longitude& longitude, float& altitude);

// The position's texts: latitude and longitude as degrees, minutes, seconds and hemisphere
// letter (the tags' raw values when the position is 0/0 or a value is mixed), the altitude
// in metres with up to two decimals, the references and the map datum as stored. An output
// whose tags are all missing keeps its content.
void get_gps_display(const tag_list& tags, std::string& altitude_ref, std::string& altitude,
                     std::string& latitude_ref, std::string& latitude,
                     std::string& longitude_ref, std::string& longitude,
                     std::string& map_datum);

// The raw values of the other GPS tags, each output only when its tag exists.
void get_gps_fields(const tag_list& tags, std::string& version_id, std::string& time_stamp,
                    std::string& satellites, std::string& status, std::string& measure_mode,
                    std::string& dop, std::string& speed_ref, std::string& speed,
                    std::string& track_ref, std::string& track, std::string& img_direction_ref,
                    std::string& img_direction, std::string& dest_latitude_ref,
                    std::string& dest_latitude, std::string& dest_longitude_ref,
                    std::string& dest_longitude, std::string& dest_bearing_ref,
                    std::string& dest_bearing, std::string& dest_distance_ref,
                    std::string& dest_distance, std::string& processing_method,
                    std::string& area_information, std::string& date_stamp,
                    std::string& differential);

// Adds GPSLatitudeRef, GPSLatitude ("%d,%d,%.2f"), GPSLongitudeRef, GPSLongitude and, when
// not 0, GPSAltitude ("%.4f") in group "gps", keeping tags the list already holds.
void set_gps_position_tags(tag_list& tags, const osb::latitude& latitude,
                           const osb::longitude& longitude, float altitude);

}  // namespace meta
