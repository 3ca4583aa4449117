#include "metadata/reading/photo_head.h"

#include "formats/jpeg_segments.h"
#include "foundation/regular_file.h"
#include "foundation/text.h"
#include "imaging/image_formats.h"
#include "metadata/display/gps_views.h"
#include "metadata/display/value_text.h"
#include "metadata/key_constants.h"
#include "metadata/reading/capture_date.h"
#include "metadata/reading/raw_metadata.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/reading/scanner.h"
#include "metadata/tag_keys.h"

namespace meta {
namespace {

namespace g = keys::group;

// The rating, label and flag of the XMP tags.
void take_xmp(const tag_list& tags, photo_head& head) {
    if (const tag* rating = find_tag(tags, g::xmp, keys::xmp::xmp_rating)) {
        head.has_rating = true;
        head.rating = rating->value;
    }
    if (const tag* label = find_tag(tags, g::xmp, keys::xmp::xmp_label)) head.label = label->value;
    if (const tag* flag = find_tag(tags, g::xmp, keys::xmp::kv_flag)) head.flag = flag->value;
}

std::uint32_t tag_number(const tag_list& tags, std::string_view group, std::string_view key) {
    const tag* t = find_tag(tags, group, key);
    const int n = t ? osb::string_to_int(t->value) : 0;
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

void take_capture_date(const tag_list& tags, photo_head& head) {
    osb::date_time capture(osb::date_time::invalid);
    if (get_capture_date(tags, capture)) head.capture = capture;
}

// A JPEG file: its XMP segment, frame header, Exif orientation and Exif date from one open
// and (for most photos) one read of its head. The XMP comes the way read_xmp_metadata takes
// it: from the XMP segment, or, for a name that also says sidecar or TIFF, from its road.
void read_jpeg(const std::string& path, photo_head& head) {
    tag_list tags;
    const bool segment_road = !is_sidecar_file(path) && xmp_road_is_jpeg_segment(path);
    // A bare descriptor: the head is read straight into its own bytes, and every later read
    // goes to the file where it is wanted (file_head); a stream would add only its costs.
    osb::unique_fd opened = osb::open_regular_descriptor(path);
    if (!opened && segment_road) report_jpeg_open_failure(path);
    // The head as the capture date's rule reads it; libjpeg's pass reads on from there.
    formats::jpeg_head first;
    if (opened) first = formats::read_jpeg_head(opened.get());
    const std::size_t first_size = first.bytes.size();
    file_head file(std::move(opened), std::move(first.bytes));
    if (!segment_road) {
        read_xmp_metadata(path, tags);
    } else if (file) {
        jpeg_header_xmp header;
        scan_jpeg_head_xmp(file, tags, header);
        head.width = header.width;
        head.height = header.height;
        head.orientation = header.orientation;
    }
    take_xmp(tags, head);
    if (file) head.exif_date = exif_capture_date_in_head(file.bytes().first(first_size));
    if (!head.exif_date.empty())
        head.capture = osb::date_time::parse(head.exif_date, exif_date_layout);
}

}  // namespace

photo_kind photo_kind_of(const std::string& path) {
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
            take_xmp(tags, head);
            // A file the decoder cannot identify adds no camera tags.
            (void)raw_read_metadata(path, tags);
            take_capture_date(tags, head);
            head.width = tag_number(tags, g::exif, keys::exif::pixel_x_dimension);
            head.height = tag_number(tags, g::exif, keys::exif::pixel_y_dimension);
            break;
        case photo_kind::other:
            // Their Exif alone: no label, rating or flag.
            read_exif_metadata(path, tags);
            take_capture_date(tags, head);
            head.orientation = tag_number(tags, g::tiff, keys::tiff::orientation);
            head.width = tag_number(tags, g::tiff, keys::tiff::image_width);
            head.height = tag_number(tags, g::tiff, keys::tiff::image_length);
            break;
    }
    return head;
}

}  // namespace meta
