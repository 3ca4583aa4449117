// The camera settings and the Exif summary of a photo as display texts, the image's size
// and orientation from its tags (or its header), and the reading of day-first date texts.
// Outputs are the caller's texts; a getter whose tag is missing leaves its output untouched.
#pragma once

#include <string>
#include <string_view>

#include "metadata/tag.h"

namespace meta {

// Each getter: false, output untouched, when its tag is missing or its value cannot be read
// (a denominator of 0 included); a mixed value is copied unchanged.
[[nodiscard]] bool get_make(const tag_list& tags, std::string& out);      // Exif, else TIFF
[[nodiscard]] bool get_model(const tag_list& tags, std::string& out);     // Exif, else TIFF
[[nodiscard]] bool get_iso_text(const tag_list& tags, std::string& out);  // "ISO%s"
[[nodiscard]] bool get_focal_length_text(const tag_list& tags, std::string& out);  // "%dmm"
[[nodiscard]] bool get_f_number_text(const tag_list& tags, std::string& out);  // "f/%.1f", "f/%d"
// "1/%ds", "%ds", "%.4fs", "%.2fs" or "%d/%ds"; a zero exposure in the fractional forms
// reads as none.
[[nodiscard]] bool get_exposure_time_text(const tag_list& tags, std::string& out);
// The bias with one decimal; a missing or unreadable bias gives "0.0" and false.
[[nodiscard]] bool get_exposure_bias_text(const tag_list& tags, std::string& out);
[[nodiscard]] bool get_date_time_digitized(const tag_list& tags, std::string& out);

// Make, model, ISO, focal length, f-number and exposure time in that order; the result is
// the exposure-time getter's.
[[nodiscard]] bool get_camera_settings(const tag_list& tags, std::string& make, std::string& model,
                                       std::string& focal_length, std::string& f_number,
                                       std::string& exposure_time, std::string& iso);

// Width and height from the Exif pixel dimensions or the TIFF image size (the larger width
// wins, Exif on a tie), from the image header when neither exists; the orientation from
// the Exif, TIFF or XMP orientation tag, else the header's. All three are assigned.
void get_image_geometry(const tag_list& tags, const std::string& path, std::string& orientation,
                        std::string& width, std::string& height);
void get_image_orientation(const tag_list& tags, const std::string& path,
                           std::string& orientation);

// The 18 texts of the Exif summary; `unused` is never written.
void get_exif_summary(const tag_list& tags, const std::string& path, std::string& dimensions,
                      std::string& exposure, std::string& exposure_bias, std::string& iso,
                      std::string& flash, std::string& exposure_program,
                      std::string& metering_mode, std::string& focal_length,
                      std::string& white_balance, std::string& color_space,
                      std::string& orientation, std::string& date_time_original,
                      std::string& date_time_digitized, std::string& unused, std::string& make,
                      std::string& model, std::string& artist, std::string& software);

// A day-first date of 19, 16 or 10 bytes (any separators) printed with the layout for
// seconds, minutes or the date alone; any other length gives "".
std::string reformat_date_text(std::string_view text, std::string_view date_layout,
                               std::string_view minutes_layout, std::string_view seconds_layout);

}  // namespace meta
