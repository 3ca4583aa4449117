// The file record of an image file (its colour label, rating, flag, access and dates) and the
// hexadecimal text in which folder records carry their poster JPEG.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/date_time.h"
#include "imaging/image_formats.h"
#include "server/source/server_data_source.h"

namespace osb {

// The layout of every date in the records: day/month/year hours:minutes:seconds in local
// time, written without regard to the process's locale.
inline constexpr std::string_view record_date_layout = "%d/%m/%Y %H:%M:%S";
std::string record_date(const date_time& when);

// The file values of one path. JPEG and raw files give their XMP colour label, rating and
// flag; other files (TIFF) report those empty. Every call prints its processor time on
// standard output, and JPEG and raw files their capture date.
void get_coloring_rating_flagging_access_datetime_from_tag(const std::string& path,
                                                           file_values& values);
// The same of a photo file already opened (open_photo_file): its kind, open file, dates and
// access are taken from it.
void file_values_of(const pix::photo_file& file, file_values& values);

// The rating as the file record shows it: the text read as a number, cut toward zero and held
// to 0..5 (a text without a number gives 0).
std::string record_rating(const std::string& text);

// out := two lower-case hexadecimal digits per byte; "" for no bytes.
void bytes_to_hex(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace osb
