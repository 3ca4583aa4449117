#include "metadata/reading/photo_head.h"

#include "formats/jpeg_segments.h"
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
// and (for most photos) one read of its head. No JPEG name is a sidecar-list or TIFF name, so
// the XMP comes from the XMP segment, as read_xmp_metadata takes it.
void read_jpeg(const pix::photo_file& file, photo_head& head) {
    // The head is read straight into its own bytes, and every later read goes to the file
    // where it is wanted (file_head); a stream would add only its costs.
    const int fd = file.opened.descriptor.get();
    if (fd < 0) report_jpeg_open_failure(file.path);
    // The head as the capture date's rule reads it; libjpeg's pass reads on from there.
    formats::jpeg_head first;
    if (fd >= 0) first = formats::read_jpeg_head(fd);
    const std::size_t first_size = first.bytes.size();
    file_head reader(fd, std::move(first.bytes));
    tag_list tags;
    if (reader) {
        jpeg_header_xmp header;
        scan_jpeg_head_xmp(reader, tags, header);
        head.width = header.width;
        head.height = header.height;
        head.orientation = header.orientation;
    }
    take_xmp(tags, head);
    if (reader) head.exif_date = exif_capture_date_in_head(reader.bytes().first(first_size));
    if (!head.exif_date.empty())
        head.capture = osb::date_time::parse(head.exif_date, exif_date_layout);
}

// A raw file: its XMP (the sidecar for sidecar-list names, else its own packet), and the raw
// decoder's capture date and size.
void read_raw(const pix::photo_file& file, photo_head& head) {
    tag_list tags;
    read_xmp_metadata(file, tags);
    take_xmp(tags, head);
    // A file the decoder cannot identify adds no camera tags.
    (void)raw_read_metadata(file.path, tags);
    take_capture_date(tags, head);
    head.width = tag_number(tags, g::exif, keys::exif::pixel_x_dimension);
    head.height = tag_number(tags, g::exif, keys::exif::pixel_y_dimension);
}

// Other files (TIFF, PNG, ...): their Exif alone, which holds no label, rating or flag.
void read_other(const pix::photo_file& file, photo_head& head) {
    tag_list tags;
    read_exif_metadata(file, tags);
    take_capture_date(tags, head);
    head.orientation = tag_number(tags, g::tiff, keys::tiff::orientation);
    head.width = tag_number(tags, g::tiff, keys::tiff::image_width);
    head.height = tag_number(tags, g::tiff, keys::tiff::image_length);
}

// One reader per kind of photo.
struct head_reader {
    photo_kind kind;
    void (*read)(const pix::photo_file& file, photo_head& head);
};
constexpr head_reader head_readers[] = {
    {photo_kind::jpeg, read_jpeg},
    {photo_kind::raw, read_raw},
    {photo_kind::other, read_other},
};

}  // namespace

photo_kind photo_kind_of(pix::image_format format) {
    switch (format) {
        case pix::image_format::jpeg:
            return photo_kind::jpeg;
        case pix::image_format::raw:
            return photo_kind::raw;
        default:
            return photo_kind::other;
    }
}

photo_kind photo_kind_of(const std::string& path) {
    return photo_kind_of(pix::image_format_of(path));
}

photo_head read_photo_head(const pix::photo_file& file) {
    photo_head head;
    head.kind = photo_kind_of(file.kind);
    for (const head_reader& reader : head_readers)
        if (reader.kind == head.kind) reader.read(file, head);
    return head;
}

photo_head read_photo_head(const std::string& path) {
    return read_photo_head(pix::open_photo_file(path));
}

}  // namespace meta
