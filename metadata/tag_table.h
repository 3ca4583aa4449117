// What the module knows of each numbered tag, one constexpr row per tag and one table per
// family: TIFF and Exif tags, GPS tags and IPTC IIM record-2 datasets. A row holds the tag's
// number, its name, which is the key its tags carry (the standard's name for TIFF, Exif and
// GPS tags, the display key for IIM datasets), and its row in the label table. The readers
// name what they read from here, the writer finds the numbers of the keys it writes here, the
// keys that code names are taken from the rows (tag_keys.h) and the label lookups of the IPTC
// fields go through here. Numbers that code names stand in formats/tiff_tags.h; the rows use
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/tiff_tags.h"
#include "metadata/key_constants.h"

namespace meta {

inline constexpr int no_label = -1;

struct tag_row {
    std::uint16_t number;
    std::string_view name;
    int label = no_label;  // the row of the label table (label_table.h)
};

namespace detail {

namespace tiff_tag = formats::tiff_tag;
namespace gps_tag = formats::gps_tag;
namespace ki = keys::iptc;

// TIFF 6.0, Exif 2.2, TIFF/EP and DNG tags. Number 37396 stands twice; the first row wins,
// as in every lookup by number.
inline constexpr tag_row tiff_rows[] = {
    {254, "NewSubfileType"},
    {255, "SubfileType"},
    {tiff_tag::image_width, "ImageWidth"},
    {tiff_tag::image_length, "ImageLength"},
    {tiff_tag::bits_per_sample, "BitsPerSample"},
    {tiff_tag::compression, "Compression"},
    {tiff_tag::photometric_interpretation, "PhotometricInterpretation"},
    {263, "Thresholding"},
    {264, "CellWidth"},
    {265, "CellLength"},
    {266, "FillOrder"},
    {269, "DocumentName"},
    {tiff_tag::image_description, "ImageDescription"},
    {tiff_tag::make, "Make"},
    {tiff_tag::model, "Model"},
    {tiff_tag::strip_offsets, "StripOffsets"},
    {tiff_tag::orientation, "Orientation"},
    {tiff_tag::samples_per_pixel, "SamplesPerPixel"},
    {tiff_tag::rows_per_strip, "RowsPerStrip"},
    {tiff_tag::strip_byte_counts, "StripByteCounts"},
    {280, "MinSampleValue"},
    {281, "MaxSampleValue"},
    {tiff_tag::x_resolution, "XResolution"},
    {tiff_tag::y_resolution, "YResolution"},
    {tiff_tag::planar_configuration, "PlanarConfiguration"},
    {285, "PageName"},
    {286, "XPosition"},
    {287, "YPosition"},
    {288, "FreeOffsets"},
    {289, "FreeByteCounts"},
    {290, "GrayResponseUnit"},
    {291, "GrayResponseCurve"},
    {292, "T4Options"},
    {293, "T6Options"},
    {tiff_tag::resolution_unit, "ResolutionUnit"},
    {297, "PageNumber"},
    {tiff_tag::transfer_function, "TransferFunction"},
    {tiff_tag::software, "Software"},
    {tiff_tag::date_time, "DateTime"},
    {tiff_tag::artist, "Artist"},
    {316, "HostComputer"},
    {317, "Predictor"},
    {tiff_tag::white_point, "WhitePoint"},
    {tiff_tag::primary_chromaticities, "PrimaryChromaticities"},
    {320, "ColorMap"},
    {321, "HalftoneHints"},
    {322, "TileWidth"},
    {323, "TileLength"},
    {tiff_tag::tile_offsets, "TileOffsets"},
    {tiff_tag::tile_byte_counts, "TileByteCounts"},
    {tiff_tag::sub_ifds, "SubIFDs"},
    {332, "InkSet"},
    {333, "InkNames"},
    {334, "NumberOfInks"},
    {336, "DotRange"},
    {337, "TargetPrinter"},
    {338, "ExtraSamples"},
    {339, "SampleFormat"},
    {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"},
    {342, "TransferRange"},
    {347, "JPEGTables"},
    {512, "JPEGProc"},
    {tiff_tag::jpeg_interchange_format, "JPEGInterchangeFormat"},
    {tiff_tag::jpeg_interchange_format_length, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"},
    {517, "JPEGLosslessPredictors"},
    {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"},
    {520, "JPEGDCTables"},
    {521, "JPEGACTables"},
    {tiff_tag::y_cb_cr_coefficients, "YCbCrCoefficients"},
    {tiff_tag::y_cb_cr_sub_sampling, "YCbCrSubSampling"},
    {tiff_tag::y_cb_cr_positioning, "YCbCrPositioning"},
    {tiff_tag::reference_black_white, "ReferenceBlackWhite"},
    {33421, "CFARepeatPatternDim"},
    {33422, "CFAPattern"},
    {33423, "BatteryLevel"},
    {tiff_tag::copyright, "Copyright"},
    {tiff_tag::exposure_time, "ExposureTime"},
    {tiff_tag::f_number, "FNumber"},
    {tiff_tag::iptc, "IPTC/NAA"},
    {tiff_tag::exif_ifd, "ExifOffset"},
    {34675, "InterColourProfile"},
    {tiff_tag::exposure_program, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {tiff_tag::gps_ifd, "GPSInfo"},
    {tiff_tag::iso_speed_ratings, "ISOSpeedRatings"},
    {34856, "OECF"},
    {34857, "Interlace"},
    {34858, "TimeZoneOffset"},
    {34859, "SelfTimerMode"},
    {36864, "ExifVersion"},
    {tiff_tag::date_time_original, "DateTimeOriginal"},
    {tiff_tag::date_time_digitized, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {tiff_tag::shutter_speed_value, "ShutterSpeedValue"},
    {tiff_tag::aperture_value, "ApertureValue"},
    {tiff_tag::brightness_value, "BrightnessValue"},
    {tiff_tag::exposure_bias_value, "ExposureBiasValue"},
    {tiff_tag::max_aperture_value, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {tiff_tag::metering_mode, "MeteringMode"},
    {tiff_tag::light_source, "LightSource"},
    {tiff_tag::flash, "Flash"},
    {tiff_tag::focal_length, "FocalLength"},
    {37387, "FlashEnergy"},
    {37388, "SpatialFrequencyResponse"},
    {37389, "Noise"},
    {37390, "FocalPlaneXResolution"},
    {37391, "FocalPlaneYResolution"},
    {37392, "FocalPlaneResolutionUnit"},
    {37393, "ImageNumber"},
    {37394, "SecurityClassification"},
    {37395, "ImageHistory"},
    {37396, "SubjectLocation"},
    {37397, "ExposureIndex"},
    {37398, "TIFF/EPStandardID"},
    {37399, "SensingMethod"},
    {37396, "SubjectArea"},
    {tiff_tag::maker_note, "MakerNote"},
    {tiff_tag::user_comment, "UserComment"},
    {tiff_tag::sub_sec_time, "SubSecTime"},
    {tiff_tag::sub_sec_time_original, "SubSecTimeOriginal"},
    {tiff_tag::sub_sec_time_digitized, "SubSecTimeDigitized"},
    {37724, "ImageSourceData "},
    {40960, "FlashpixVersion"},
    {tiff_tag::color_space, "ColorSpace"},
    {tiff_tag::pixel_x_dimension, "PixelXDimension"},
    {tiff_tag::pixel_y_dimension, "PixelYDimension"},
    {tiff_tag::related_sound_file, "RelatedSoundFile"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {tiff_tag::focal_plane_x_resolution, "FocalPlaneXResolution"},
    {tiff_tag::focal_plane_y_resolution, "FocalPlaneYResolution"},
    {tiff_tag::focal_plane_resolution_unit, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {tiff_tag::sensing_method, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
    {41730, "CFAPattern"},
    {tiff_tag::custom_rendered, "CustomRendered"},
    {tiff_tag::exposure_mode, "ExposureMode"},
    {tiff_tag::white_balance, "WhiteBalance"},
    {tiff_tag::digital_zoom_ratio, "DigitalZoomRatio"},
    {tiff_tag::focal_length_in_35mm_film, "FocalLengthIn35mmFilm"},
    {tiff_tag::scene_capture_type, "SceneCaptureType"},
    {tiff_tag::gain_control, "GainControl"},
    {tiff_tag::contrast, "Contrast"},
    {tiff_tag::saturation, "Saturation"},
    {tiff_tag::sharpness, "Sharpness"},
    {41995, "DeviceSettingDescription"},
    {tiff_tag::subject_distance_range, "SubjectDistanceRange"},
    {42016, "ImageUniqueID"},
    {50706, "DNGVersion"},
    {50707, "DNGBackwardVersion"},
    {50708, "DNG UniqueCameraModel"},
};

// GPS tags 1 to 30; the version (tag 0) has no row.
inline constexpr tag_row gps_rows[] = {
    {gps_tag::latitude_ref, "GPSLatitudeRef"},
    {gps_tag::latitude, "GPSLatitude"},
    {gps_tag::longitude_ref, "GPSLongitudeRef"},
    {gps_tag::longitude, "GPSLongitude"},
    {gps_tag::altitude_ref, "GPSAltitudeRef"},
    {gps_tag::altitude, "GPSAltitude"},
    {gps_tag::time_stamp, "GPSTimeStamp"},
    {gps_tag::satellites, "GPSSatellites"},
    {gps_tag::status, "GPSStatus"},
    {gps_tag::measure_mode, "GPSMeasureMode"},
    {gps_tag::dop, "GPSDOP"},
    {gps_tag::speed_ref, "GPSSpeedRef"},
    {gps_tag::speed, "GPSSpeed"},
    {gps_tag::track_ref, "GPSTrackRef"},
    {gps_tag::track, "GPSTrack"},
    {gps_tag::img_direction_ref, "GPSImgDirectionRef"},
    {gps_tag::img_direction, "GPSImgDirection"},
    {gps_tag::map_datum, "GPSMapDatum"},
    {gps_tag::dest_latitude_ref, "GPSDestLatitudeRef"},
    {gps_tag::dest_latitude, "GPSDestLatitude"},
    {gps_tag::dest_longitude_ref, "GPSDestLongitudeRef"},
    {gps_tag::dest_longitude, "GPSDestLongitude"},
    {gps_tag::dest_bearing_ref, "GPSDestBearingRef"},
    {gps_tag::dest_bearing, "GPSDestBearing"},
    {gps_tag::dest_distance_ref, "GPSDestDistanceRef"},
    {gps_tag::dest_distance, "GPSDestDistance"},
    {gps_tag::processing_method, "GPSProcessingMethod"},
    {gps_tag::area_information, "GPSAreaInformation"},
    {gps_tag::date_stamp, "GPSDateStamp"},
    {gps_tag::differential, "GPSDifferential"},
};

// IIM record-2 datasets and their display keys (the key constants of group "iptc" where there
// is one); 4 and 225 share a key, and a lookup by key finds the first.
inline constexpr tag_row iptc_rows[] = {
    {4, ki::intellectual_genre},
    {5, ki::title, 83},
    {7, "Status"},
    {10, ki::urgency},
    {12, ki::subject_code, 60},
    {15, ki::category},
    {20, ki::supplemental_category},
    {22, "Event"},
    {25, ki::keyword, 59},
    {40, ki::instructions, 85},
    {55, ki::date_created, 74},
    {60, ki::time_created},
    {62, ki::digital_date_created},
    {63, ki::digital_time_created},
    {80, ki::creator, 63},
    {85, ki::creator_jobtitle},
    {90, ki::city},
    {92, ki::location},
    {95, ki::province_state},
    {100, ki::iso_country_code},
    {101, ki::country},
    {103, ki::job_id, 84},
    {105, ki::headline, 57},
    {110, ki::provider, 86},
    {115, ki::source, 87},
    {116, ki::copyright_notice, 88},
    {118, ki::people},
    {120, ki::description, 58},
    {122, ki::description_writer, 61},
    {224, ki::iptc_scene},
    {225, ki::intellectual_genre},
    {226, ki::right_usage_terms, 89},
    {227, "URL"},
    {242, "Rating"},
};

inline constexpr std::size_t none = static_cast<std::size_t>(-1);

// The index of the first row of the number or name; `none` when there is none. (Indices,
// not pointers: GCC 12 cannot compare a pointer into a constant array with null while it
// evaluates a constant expression.)
constexpr std::size_t by_number(std::span<const tag_row> rows, std::uint32_t number) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].number == number) return i;
    return none;
}

constexpr std::size_t by_name(std::span<const tag_row> rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return i;
    return none;
}

constexpr std::string_view name_of(std::span<const tag_row> rows, std::size_t i) {
    return i != none ? rows[i].name : std::string_view();
}

constexpr const tag_row* row_at(std::span<const tag_row> rows, std::size_t i) {
    return i != none ? &rows[i] : nullptr;
}

consteval std::uint16_t number_of(std::span<const tag_row> rows, std::string_view name) {
    const std::size_t i = by_name(rows, name);
    return i != none ? rows[i].number : throw "no row of that name";
}

consteval std::string_view key_of(std::span<const tag_row> rows, std::uint32_t number) {
    const std::size_t i = by_number(rows, number);
    return i != none ? rows[i].name : throw "no row of that number";
}

}  // namespace detail

// The families' tables.
inline constexpr std::span<const tag_row> tiff_tag_table{detail::tiff_rows};
inline constexpr std::span<const tag_row> gps_tag_table{detail::gps_rows};
inline constexpr std::span<const tag_row> iptc_dataset_table{detail::iptc_rows};

// The name of a TIFF or Exif tag number; empty when unknown.
constexpr std::string_view tiff_tag_name(std::uint32_t number) {
    return detail::name_of(tiff_tag_table, detail::by_number(tiff_tag_table, number));
}
// The name of a GPS tag number 1..30; empty otherwise.
constexpr std::string_view gps_tag_name(std::uint32_t number) {
    return detail::name_of(gps_tag_table, detail::by_number(gps_tag_table, number));
}
// The display key of an IIM dataset number of record 2; empty when unknown.
constexpr std::string_view iptc_dataset_key(std::uint32_t number) {
    return detail::name_of(iptc_dataset_table, detail::by_number(iptc_dataset_table, number));
}

// The first row of a name or key; nullptr when the family has none.
inline const tag_row* find_tiff_tag(std::string_view name) {
    return detail::row_at(tiff_tag_table, detail::by_name(tiff_tag_table, name));
}
inline const tag_row* find_gps_tag(std::string_view name) {
    return detail::row_at(gps_tag_table, detail::by_name(gps_tag_table, name));
}
inline const tag_row* find_iptc_dataset(std::string_view key) {
    return detail::row_at(iptc_dataset_table, detail::by_name(iptc_dataset_table, key));
}

// The keys of numbers that code names (tag_keys.h); a number without a row does not compile.
consteval std::string_view tiff_tag_key(std::uint16_t number) {
    return detail::key_of(tiff_tag_table, number);
}
consteval std::string_view gps_tag_key(std::uint16_t number) {
    return detail::key_of(gps_tag_table, number);
}

// The numbers of names the code writes; a name without a row does not compile.
consteval std::uint16_t gps_tag_number(std::string_view name) {
    return detail::number_of(gps_tag_table, name);
}
consteval std::uint8_t iptc_dataset_number(std::string_view key) {
    return static_cast<std::uint8_t>(detail::number_of(iptc_dataset_table, key));
}

}  // namespace meta
