// meta::read_photo_head: what a listing row shows of one photo (its XMP rating, colour label
// and flag, its capture date, orientation and pixel size), read from one open of the photo.
// The photo server's file and exif records take their file values from it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/date_time.h"
#include "imaging/image_formats.h"

namespace meta {

// The kinds of photo the records tell apart, by name alone: JPEG for a JPEG extension, raw
// for a raw one, other (TIFF, PNG, ...) for the rest (image_formats.h).
enum class photo_kind { jpeg, raw, other };
photo_kind photo_kind_of(pix::image_format format);
photo_kind photo_kind_of(const std::string& path);

struct photo_head {
    photo_kind kind = photo_kind::other;

    // XMP, of JPEG and raw files only (the sidecar for sidecar-list files, the embedded
    // packet otherwise, as read_xmp_metadata takes it); other files leave these empty.
    bool has_rating = false;
    std::string rating;  // xmp:Rating as written
    std::string label;   // xmp:Label
    std::string flag;    // kv:Flag

    // JPEG files: the Exif tool's capture date text (capture_date.h), empty when none.
    std::string exif_date;
    // The capture date: of a JPEG file its Exif date text read as a date; of a raw file the
    // raw decoder's; of others their Exif DateTimeOriginal, else DateTime. Invalid when the
    // file gives none, or none that reads as a date.
    osb::date_time capture{osb::date_time::invalid};

    // The Exif orientation (1 to 8 as written; 0 when the file has none), and the size in
    // pixels (0 x 0 when not known): of a JPEG file from its frame header and first Exif
    // segment, of a TIFF file from its main directory, of a raw file from the raw decoder
    // (which gives no orientation).
    unsigned orientation = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the head of the photo file (made by open_photo_file), through its open descriptor.
// A file that cannot be opened or read gives what it gives: empty texts, an invalid date,
// zeros.
photo_head read_photo_head(const pix::photo_file& file);
// The same for the file at `path`, opened here.
photo_head read_photo_head(const std::string& path);

}  // namespace meta
