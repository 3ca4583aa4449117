/*
 * Gathers a photo's head (kind, size, orientation, capture date, XMP rating, label and flag) by
 * one road per kind, chosen by photo_kind_of. JPEGs take the XMP segment and frame header from one
 * open where they can. Raws add their own metadata after the XMP tags, and other files use Exif
 * alone. Fields a road finds nothing for keep what head held.
 */
#include "metadata/photo_head.h"

#include "foundation/text.h"
#include "imaging/image_formats.h"
#include "metadata/capture_date.h"
#include "metadata/gps_views.h"
#include "metadata/key_constants.h"
#include "metadata/raw_metadata.h"
#include "metadata/read_metadata.h"
#include "metadata/scanner.h"
#include "metadata/value_text.h"

namespace meta {
namespace {

namespace g = keys::group;

// The rating, label and flag of the XMP tags.
void take_xmp(const tag_list& tags, photo_head& head) {
    // has_rating marks only that the tag is present, whatever its value text holds.
    if (const tag* rating = find_tag(tags, g::xmp, keys::xmp::xmp_rating)) {
        head.has_rating = true;
        head.rating = rating->value;
    }
    if (const tag* label = find_tag(tags, g::xmp, keys::xmp::xmp_label)) head.label = label->value;
    if (const tag* flag = find_tag(tags, g::xmp, keys::xmp::kv_flag)) head.flag = flag->value;
}

// 0 stands for a missing tag and for any value string_to_int turns into zero or less, such as
// "-1".
std::uint32_t tag_number(const tag_list& tags, std::string_view group, std::string_view key) {
    const tag* t = find_tag(tags, group, key);
    const int n = t ? osb::string_to_int(t->value) : 0;
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

void take_capture_date(const tag_list& tags, photo_head& head) {
    osb::date_time capture(osb::date_time::invalid);
    // capture changes only when a date was found, so a failure keeps the earlier value.
    if (get_capture_date(tags, capture)) head.capture = capture;
}

// A JPEG file: its XMP segment, frame header and Exif from one open, where the XMP-only
// road would read the segment; the road itself otherwise (a name that also says sidecar or
// TIFF).
void read_jpeg(const std::string& path, photo_head& head) {
    tag_list tags;
    // A sidecar name, or an XMP road other than the JPEG segment, takes read_xmp_metadata, and
    // then width, height and orientation stay untouched.
    if (!is_sidecar_file(path) && xmp_road_is_jpeg_segment(path)) {
        file_head file = open_jpeg_head(path);
        if (file) {
            jpeg_header_xmp header;
            scan_jpeg_head_xmp(file, tags, header);
            head.width = header.width;
            head.height = header.height;
            head.orientation = header.orientation;
        }
    } else {
        read_xmp_metadata(path, tags);
    }
    take_xmp(tags, head);
    // The JPEG capture date comes from the Exif text alone, parsed by exif_date_layout; an empty
    // text leaves capture as it was.
    head.exif_date = read_exif_capture_date(path);
    if (!head.exif_date.empty()) head.capture = osb::date_time::parse(head.exif_date, exif_date_layout);
}

}  // namespace

photo_kind photo_kind_of(const std::string& path) {
    // The JPEG test runs first, so a path that both tests accept counts as a JPEG.
    if (pix::is_jpeg_file(path)) return photo_kind::jpeg;
    if (pix::is_raw_file(path)) return photo_kind::raw;
    return photo_kind::other;
}

photo_head read_photo_head(const std::string& path) {
    photo_head head;
    head.kind = photo_kind_of(path);
    tag_list tags;
    switch (head.kind) {
        case photo_kind::jpeg:
            read_jpeg(path, head);
            break;
        case photo_kind::raw:
            read_xmp_metadata(path, tags);
            // take_xmp runs before raw_read_metadata is given the same list, so rating, label and
            // flag come from the XMP read alone.
            take_xmp(tags, head);
            raw_read_metadata(path, tags);
            take_capture_date(tags, head);
            head.width = tag_number(tags, g::exif, keys::exif::pixel_x_dimension);
            head.height = tag_number(tags, g::exif, keys::exif::pixel_y_dimension);
            break;
        case photo_kind::other:
            // Their Exif alone: no label, rating or flag.
            read_exif_metadata(path, tags);
            take_capture_date(tags, head);
            // Orientation and size here come from the TIFF group, not from the Exif pixel
            // dimensions used for raws.
            head.orientation = tag_number(tags, g::tiff, keys::tiff::orientation);
            head.width = tag_number(tags, g::tiff, keys::tiff::image_width);
            head.height = tag_number(tags, g::tiff, keys::tiff::image_length);
            break;
    }
    return head;
}

}  // namespace meta
