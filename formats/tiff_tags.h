// The TIFF, Exif and GPS tag numbers and Photoshop resource numbers that the readers and the
// writer name in code, in one place (TIFF 6.0, Exif 2.2, TIFF/EP, XMP and IPTC embedding). The
// metadata module's tag table (metadata/tag_table.h) uses them in its rows. The walkers
// themselves know none of them; a caller names the pointers it wants followed.
#pragma once

#include <cstdint>

namespace formats::tiff_tag {

// Image structure (TIFF 6.0)
inline constexpr std::uint16_t image_width = 256;
inline constexpr std::uint16_t image_length = 257;
inline constexpr std::uint16_t bits_per_sample = 258;
inline constexpr std::uint16_t compression = 259;
inline constexpr std::uint16_t photometric_interpretation = 262;
inline constexpr std::uint16_t image_description = 270;
inline constexpr std::uint16_t make = 271;
inline constexpr std::uint16_t model = 272;
inline constexpr std::uint16_t strip_offsets = 273;
inline constexpr std::uint16_t orientation = 274;
inline constexpr std::uint16_t samples_per_pixel = 277;
inline constexpr std::uint16_t rows_per_strip = 278;
inline constexpr std::uint16_t strip_byte_counts = 279;
inline constexpr std::uint16_t x_resolution = 282;
inline constexpr std::uint16_t y_resolution = 283;
inline constexpr std::uint16_t planar_configuration = 284;
inline constexpr std::uint16_t resolution_unit = 296;
inline constexpr std::uint16_t transfer_function = 301;
inline constexpr std::uint16_t software = 305;
inline constexpr std::uint16_t date_time = 306;
inline constexpr std::uint16_t artist = 315;
inline constexpr std::uint16_t white_point = 318;
inline constexpr std::uint16_t primary_chromaticities = 319;
inline constexpr std::uint16_t tile_offsets = 324;
inline constexpr std::uint16_t tile_byte_counts = 325;
inline constexpr std::uint16_t sub_ifds = 330;
inline constexpr std::uint16_t jpeg_interchange_format = 513;  // the thumbnail's offset
inline constexpr std::uint16_t jpeg_interchange_format_length = 514;
inline constexpr std::uint16_t y_cb_cr_coefficients = 529;
inline constexpr std::uint16_t y_cb_cr_sub_sampling = 530;
inline constexpr std::uint16_t y_cb_cr_positioning = 531;
inline constexpr std::uint16_t reference_black_white = 532;

// Embedded blocks
inline constexpr std::uint16_t xmp = 700;
inline constexpr std::uint16_t iptc = 33723;
inline constexpr std::uint16_t photoshop = 34377;

// Sub-directory pointers
inline constexpr std::uint16_t exif_ifd = 34665;
inline constexpr std::uint16_t gps_ifd = 34853;
inline constexpr std::uint16_t interop_ifd = 40965;

// Exif
inline constexpr std::uint16_t copyright = 33432;
inline constexpr std::uint16_t exposure_time = 33434;
inline constexpr std::uint16_t f_number = 33437;
inline constexpr std::uint16_t exposure_program = 34850;
inline constexpr std::uint16_t iso_speed_ratings = 34855;
inline constexpr std::uint16_t date_time_original = 36867;
inline constexpr std::uint16_t date_time_digitized = 36868;
inline constexpr std::uint16_t shutter_speed_value = 37377;
inline constexpr std::uint16_t aperture_value = 37378;
inline constexpr std::uint16_t brightness_value = 37379;
inline constexpr std::uint16_t exposure_bias_value = 37380;
inline constexpr std::uint16_t max_aperture_value = 37381;
inline constexpr std::uint16_t metering_mode = 37383;
inline constexpr std::uint16_t light_source = 37384;
inline constexpr std::uint16_t flash = 37385;
inline constexpr std::uint16_t focal_length = 37386;
inline constexpr std::uint16_t maker_note = 37500;
inline constexpr std::uint16_t user_comment = 37510;
inline constexpr std::uint16_t sub_sec_time = 37520;
inline constexpr std::uint16_t sub_sec_time_original = 37521;
inline constexpr std::uint16_t sub_sec_time_digitized = 37522;
inline constexpr std::uint16_t color_space = 40961;
inline constexpr std::uint16_t pixel_x_dimension = 40962;
inline constexpr std::uint16_t pixel_y_dimension = 40963;
inline constexpr std::uint16_t related_sound_file = 40964;
inline constexpr std::uint16_t focal_plane_x_resolution = 41486;
inline constexpr std::uint16_t focal_plane_y_resolution = 41487;
inline constexpr std::uint16_t focal_plane_resolution_unit = 41488;
inline constexpr std::uint16_t sensing_method = 41495;
inline constexpr std::uint16_t custom_rendered = 41985;
inline constexpr std::uint16_t exposure_mode = 41986;
inline constexpr std::uint16_t white_balance = 41987;
inline constexpr std::uint16_t digital_zoom_ratio = 41988;
inline constexpr std::uint16_t focal_length_in_35mm_film = 41989;
inline constexpr std::uint16_t scene_capture_type = 41990;
inline constexpr std::uint16_t gain_control = 41991;
inline constexpr std::uint16_t contrast = 41992;
inline constexpr std::uint16_t saturation = 41993;
inline constexpr std::uint16_t sharpness = 41994;
inline constexpr std::uint16_t subject_distance_range = 41996;

// Canon CR2: how the raw directory's lossless data slices the sensor's columns
inline constexpr std::uint16_t cr2_slices = 50752;

}  // namespace formats::tiff_tag

// Entries of the GPS directory (Exif 2.2).
namespace formats::gps_tag {

inline constexpr std::uint16_t version_id = 0;
inline constexpr std::uint16_t latitude_ref = 1;
inline constexpr std::uint16_t latitude = 2;
inline constexpr std::uint16_t longitude_ref = 3;
inline constexpr std::uint16_t longitude = 4;
inline constexpr std::uint16_t altitude_ref = 5;
inline constexpr std::uint16_t altitude = 6;
inline constexpr std::uint16_t time_stamp = 7;
inline constexpr std::uint16_t satellites = 8;
inline constexpr std::uint16_t status = 9;
inline constexpr std::uint16_t measure_mode = 10;
inline constexpr std::uint16_t dop = 11;
inline constexpr std::uint16_t speed_ref = 12;
inline constexpr std::uint16_t speed = 13;
inline constexpr std::uint16_t track_ref = 14;
inline constexpr std::uint16_t track = 15;
inline constexpr std::uint16_t img_direction_ref = 16;
inline constexpr std::uint16_t img_direction = 17;
inline constexpr std::uint16_t map_datum = 18;
inline constexpr std::uint16_t dest_latitude_ref = 19;
inline constexpr std::uint16_t dest_latitude = 20;
inline constexpr std::uint16_t dest_longitude_ref = 21;
inline constexpr std::uint16_t dest_longitude = 22;
inline constexpr std::uint16_t dest_bearing_ref = 23;
inline constexpr std::uint16_t dest_bearing = 24;
inline constexpr std::uint16_t dest_distance_ref = 25;
inline constexpr std::uint16_t dest_distance = 26;
inline constexpr std::uint16_t processing_method = 27;
inline constexpr std::uint16_t area_information = 28;
inline constexpr std::uint16_t date_stamp = 29;
inline constexpr std::uint16_t differential = 30;

}  // namespace formats::gps_tag

// Entries of a Canon maker note (a TIFF directory of its own).
namespace formats::canon_tag {

inline constexpr std::uint16_t firmware = 7;
inline constexpr std::uint16_t serial_number = 12;
inline constexpr std::uint16_t lens = 149;

}  // namespace formats::canon_tag

// Photoshop image resources (the blocks of a PSIR list) that hold metadata.
namespace formats::photoshop_resource {

inline constexpr std::uint16_t iptc = 1028;         // an IPTC IIM block
inline constexpr std::uint16_t exif_1 = 1058;       // Exif data, first form
inline constexpr std::uint16_t exif_3 = 1059;       // Exif data, third form
inline constexpr std::uint16_t xmp = 1060;          // an XMP packet
inline constexpr std::uint16_t iptc_digest = 1061;  // MD5 digest of the IPTC block

}  // namespace formats::photoshop_resource
