// The keys of the groups "exif", "tiff" and "gps" that code names: each is the name of its
// tag's row in the tag table (tag_table.h), found there by the tag's number, so that the text
// of a key stands once. Group "exif" holds the tags of a JPEG's Exif block, the GPS tags among
// them; groups "tiff" and "gps" those of a TIFF file's directories.
#pragma once

#include <string_view>

#include "formats/tiff_tags.h"
#include "metadata/tag_table.h"

namespace meta::keys {

namespace exif {
// Each constant is a constant expression, so the view points to storage that lasts the whole run
// and never dangles. Keys match by text, not by address: find_tag compares the key it is given
// with each tag's key character by character.
inline constexpr std::string_view make = tiff_tag_key(formats::tiff_tag::make);
// copy_metadata_tags looks up make and model first in group exif and then in group tiff, using
// these exif constants for both groups. This works because exif::make and tiff::make come from the
// same number and so hold the same text.
inline constexpr std::string_view model = tiff_tag_key(formats::tiff_tag::model);
inline constexpr std::string_view aperture_value = tiff_tag_key(formats::tiff_tag::aperture_value);
inline constexpr std::string_view f_number = tiff_tag_key(formats::tiff_tag::f_number);
inline constexpr std::string_view exposure_time = tiff_tag_key(formats::tiff_tag::exposure_time);
inline constexpr std::string_view focal_length = tiff_tag_key(formats::tiff_tag::focal_length);
// The constant's name is spelled without the underscore before 35mm, but the enumerator's name has
// it. Only the enumerator decides the text of the key.
inline constexpr std::string_view focal_length_in35mm_film =
    tiff_tag_key(formats::tiff_tag::focal_length_in_35mm_film);
// iso_speed_ratings, focal_length, f_number and exposure_time are the exposure keys that
// copy_metadata_tags copies from group exif only, with no fallback to group tiff.
inline constexpr std::string_view iso_speed_ratings =
    tiff_tag_key(formats::tiff_tag::iso_speed_ratings);
inline constexpr std::string_view color_space = tiff_tag_key(formats::tiff_tag::color_space);
inline constexpr std::string_view date_time_original =
    tiff_tag_key(formats::tiff_tag::date_time_original);
inline constexpr std::string_view date_time_digitized =
    tiff_tag_key(formats::tiff_tag::date_time_digitized);
inline constexpr std::string_view exposure_bias_value =
    tiff_tag_key(formats::tiff_tag::exposure_bias_value);
inline constexpr std::string_view exposure_mode = tiff_tag_key(formats::tiff_tag::exposure_mode);
inline constexpr std::string_view exposure_program =
    tiff_tag_key(formats::tiff_tag::exposure_program);
inline constexpr std::string_view flash = tiff_tag_key(formats::tiff_tag::flash);
inline constexpr std::string_view sensing_method = tiff_tag_key(formats::tiff_tag::sensing_method);
inline constexpr std::string_view focal_plane_resolution_unit =
    tiff_tag_key(formats::tiff_tag::focal_plane_resolution_unit);
inline constexpr std::string_view gain_control = tiff_tag_key(formats::tiff_tag::gain_control);
inline constexpr std::string_view subject_distance_range =
    tiff_tag_key(formats::tiff_tag::subject_distance_range);
// GPS tags are numbered within their own directory, so these five use gps_tag_key. Passing a GPS
// number to tiff_tag_key would look it up in the other numbering. Each holds the same text as the
// constant of the same name in keys::gps.
inline constexpr std::string_view gps_altitude = gps_tag_key(formats::gps_tag::altitude);
inline constexpr std::string_view gps_latitude = gps_tag_key(formats::gps_tag::latitude);
inline constexpr std::string_view gps_longitude = gps_tag_key(formats::gps_tag::longitude);
inline constexpr std::string_view gps_map_datum = gps_tag_key(formats::gps_tag::map_datum);
inline constexpr std::string_view gps_time_stamp = gps_tag_key(formats::gps_tag::time_stamp);
// From here on the exif keys return to tiff_tag_key.
inline constexpr std::string_view light_source = tiff_tag_key(formats::tiff_tag::light_source);
inline constexpr std::string_view metering_mode = tiff_tag_key(formats::tiff_tag::metering_mode);
inline constexpr std::string_view pixel_x_dimension =
    tiff_tag_key(formats::tiff_tag::pixel_x_dimension);
inline constexpr std::string_view pixel_y_dimension =
    tiff_tag_key(formats::tiff_tag::pixel_y_dimension);
inline constexpr std::string_view related_sound_file =
    tiff_tag_key(formats::tiff_tag::related_sound_file);
inline constexpr std::string_view saturation = tiff_tag_key(formats::tiff_tag::saturation);
inline constexpr std::string_view contrast = tiff_tag_key(formats::tiff_tag::contrast);
inline constexpr std::string_view brightness_value =
    tiff_tag_key(formats::tiff_tag::brightness_value);
inline constexpr std::string_view sharpness = tiff_tag_key(formats::tiff_tag::sharpness);
inline constexpr std::string_view white_balance = tiff_tag_key(formats::tiff_tag::white_balance);
inline constexpr std::string_view scene_capture_type =
    tiff_tag_key(formats::tiff_tag::scene_capture_type);
inline constexpr std::string_view shutter_speed_value =
    tiff_tag_key(formats::tiff_tag::shutter_speed_value);
inline constexpr std::string_view user_comment = tiff_tag_key(formats::tiff_tag::user_comment);
// y_cb_cr_positioning, resolution_unit, x_resolution, y_resolution, compression and orientation
// also appear under keys::tiff with the same numbers. The two constants hold the same text, so
// only the group passed alongside one of them picks which tag is meant.
inline constexpr std::string_view y_cb_cr_positioning =
    tiff_tag_key(formats::tiff_tag::y_cb_cr_positioning);
inline constexpr std::string_view resolution_unit =
    tiff_tag_key(formats::tiff_tag::resolution_unit);
inline constexpr std::string_view x_resolution = tiff_tag_key(formats::tiff_tag::x_resolution);
inline constexpr std::string_view y_resolution = tiff_tag_key(formats::tiff_tag::y_resolution);
inline constexpr std::string_view focal_plane_x_resolution =
    tiff_tag_key(formats::tiff_tag::focal_plane_x_resolution);
inline constexpr std::string_view focal_plane_y_resolution =
    tiff_tag_key(formats::tiff_tag::focal_plane_y_resolution);
inline constexpr std::string_view custom_rendered =
    tiff_tag_key(formats::tiff_tag::custom_rendered);
// Same text as tiff::compression. A tag list that holds both groups keeps the two apart by group
// alone.
inline constexpr std::string_view compression = tiff_tag_key(formats::tiff_tag::compression);
inline constexpr std::string_view orientation = tiff_tag_key(formats::tiff_tag::orientation);
inline constexpr std::string_view digital_zoom_ratio =
    tiff_tag_key(formats::tiff_tag::digital_zoom_ratio);
inline constexpr std::string_view max_aperture_value =
    tiff_tag_key(formats::tiff_tag::max_aperture_value);
}  // namespace exif

namespace tiff {
// Keys for group tiff. Several of them share their number, and so their text, with a constant in
// keys::exif, among them make, model and the resolution keys.
inline constexpr std::string_view artist = tiff_tag_key(formats::tiff_tag::artist);
inline constexpr std::string_view bits_per_sample =
    tiff_tag_key(formats::tiff_tag::bits_per_sample);
inline constexpr std::string_view compression = tiff_tag_key(formats::tiff_tag::compression);
inline constexpr std::string_view copyright = tiff_tag_key(formats::tiff_tag::copyright);
inline constexpr std::string_view date_time = tiff_tag_key(formats::tiff_tag::date_time);
inline constexpr std::string_view image_description =
    tiff_tag_key(formats::tiff_tag::image_description);
inline constexpr std::string_view image_length = tiff_tag_key(formats::tiff_tag::image_length);
inline constexpr std::string_view image_width = tiff_tag_key(formats::tiff_tag::image_width);
// Identical in text to exif::make. copy_metadata_tags relies on this when it searches group tiff
// with the exif constant.
inline constexpr std::string_view make = tiff_tag_key(formats::tiff_tag::make);
inline constexpr std::string_view model = tiff_tag_key(formats::tiff_tag::model);
inline constexpr std::string_view orientation = tiff_tag_key(formats::tiff_tag::orientation);
inline constexpr std::string_view photometric_interpretation =
    tiff_tag_key(formats::tiff_tag::photometric_interpretation);
inline constexpr std::string_view planar_configuration =
    tiff_tag_key(formats::tiff_tag::planar_configuration);
inline constexpr std::string_view primary_chromaticities =
    tiff_tag_key(formats::tiff_tag::primary_chromaticities);
inline constexpr std::string_view reference_black_white =
    tiff_tag_key(formats::tiff_tag::reference_black_white);
inline constexpr std::string_view resolution_unit =
    tiff_tag_key(formats::tiff_tag::resolution_unit);
inline constexpr std::string_view samples_per_pixel =
    tiff_tag_key(formats::tiff_tag::samples_per_pixel);
inline constexpr std::string_view software = tiff_tag_key(formats::tiff_tag::software);
inline constexpr std::string_view transfer_function =
    tiff_tag_key(formats::tiff_tag::transfer_function);
inline constexpr std::string_view white_point = tiff_tag_key(formats::tiff_tag::white_point);
inline constexpr std::string_view x_resolution = tiff_tag_key(formats::tiff_tag::x_resolution);
inline constexpr std::string_view y_resolution = tiff_tag_key(formats::tiff_tag::y_resolution);
inline constexpr std::string_view y_cb_cr_coefficients =
    tiff_tag_key(formats::tiff_tag::y_cb_cr_coefficients);
inline constexpr std::string_view y_cb_cr_positioning =
    tiff_tag_key(formats::tiff_tag::y_cb_cr_positioning);
inline constexpr std::string_view y_cb_cr_sub_sampling =
    tiff_tag_key(formats::tiff_tag::y_cb_cr_sub_sampling);
}  // namespace tiff

namespace gps {
// The version (tag 0) has no row: the readers leave it unnamed.
inline constexpr std::string_view gps_version_id = "GPSVersionID";
// One constant for each GPS tag that has a name, listed in the same order as the GPS rows of
// tag_names.cpp, from latitude_ref through differential.
inline constexpr std::string_view gps_latitude_ref = gps_tag_key(formats::gps_tag::latitude_ref);
// merge_value_text matches this key, together with gps_longitude and gps_altitude, with or without
// an "exif:" prefix. It then renders the list's whole position instead of the tag's raw value.
inline constexpr std::string_view gps_latitude = gps_tag_key(formats::gps_tag::latitude);
inline constexpr std::string_view gps_longitude_ref = gps_tag_key(formats::gps_tag::longitude_ref);
inline constexpr std::string_view gps_longitude = gps_tag_key(formats::gps_tag::longitude);
inline constexpr std::string_view gps_altitude_ref = gps_tag_key(formats::gps_tag::altitude_ref);
// Read through get_gps_altitude by the merge and copy code, which write it back with at most two
// decimals or through set_gps_position_tags.
inline constexpr std::string_view gps_altitude = gps_tag_key(formats::gps_tag::altitude);
inline constexpr std::string_view gps_time_stamp = gps_tag_key(formats::gps_tag::time_stamp);
inline constexpr std::string_view gps_satellites = gps_tag_key(formats::gps_tag::satellites);
inline constexpr std::string_view gps_status = gps_tag_key(formats::gps_tag::status);
inline constexpr std::string_view gps_measure_mode = gps_tag_key(formats::gps_tag::measure_mode);
inline constexpr std::string_view gpsdop = gps_tag_key(formats::gps_tag::dop);
inline constexpr std::string_view gps_speed_ref = gps_tag_key(formats::gps_tag::speed_ref);
inline constexpr std::string_view gps_speed = gps_tag_key(formats::gps_tag::speed);
inline constexpr std::string_view gps_track_ref = gps_tag_key(formats::gps_tag::track_ref);
inline constexpr std::string_view gps_track = gps_tag_key(formats::gps_tag::track);
inline constexpr std::string_view gps_img_direction_ref =
    gps_tag_key(formats::gps_tag::img_direction_ref);
inline constexpr std::string_view gps_img_direction = gps_tag_key(formats::gps_tag::img_direction);
// The map datum and the fields after it have no special handling in the merge code, which compares
// and joins them as raw text.
inline constexpr std::string_view gps_map_datum = gps_tag_key(formats::gps_tag::map_datum);
inline constexpr std::string_view gps_dest_latitude_ref =
    gps_tag_key(formats::gps_tag::dest_latitude_ref);
inline constexpr std::string_view gps_dest_latitude = gps_tag_key(formats::gps_tag::dest_latitude);
inline constexpr std::string_view gps_dest_longitude_ref =
    gps_tag_key(formats::gps_tag::dest_longitude_ref);
inline constexpr std::string_view gps_dest_longitude =
    gps_tag_key(formats::gps_tag::dest_longitude);
inline constexpr std::string_view gps_dest_bearing_ref =
    gps_tag_key(formats::gps_tag::dest_bearing_ref);
inline constexpr std::string_view gps_dest_bearing = gps_tag_key(formats::gps_tag::dest_bearing);
inline constexpr std::string_view gps_dest_distance_ref =
    gps_tag_key(formats::gps_tag::dest_distance_ref);
inline constexpr std::string_view gps_dest_distance = gps_tag_key(formats::gps_tag::dest_distance);
inline constexpr std::string_view gps_processing_method =
    gps_tag_key(formats::gps_tag::processing_method);
inline constexpr std::string_view gps_area_information =
    gps_tag_key(formats::gps_tag::area_information);
inline constexpr std::string_view gps_date_stamp = gps_tag_key(formats::gps_tag::date_stamp);
inline constexpr std::string_view gps_differential = gps_tag_key(formats::gps_tag::differential);
}  // namespace gps

}  // namespace meta::keys
