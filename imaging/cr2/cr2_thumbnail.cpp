// The CR2 thumbnail road: IFD0 and IFD1 walked by the file's own parser, the
// IFD1 JPEG decoded from memory behind a fixed JFIF header, cropped and turned.
#include "imaging/cr2/cr2_thumbnail.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/cr2/cr2_parse.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/orientation.h"
#include "imaging/resample.h"

namespace pix {

namespace {

// Start of image, then an APP0 "JFIF" segment: version 1.02, 300 x 300 dots
// per inch, no thumbnail. It stands in for the stored JPEG's own start marker.
constexpr std::uint8_t jfif_header[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A,
                                          0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x01,
                                          0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};

// The stored JPEG with the JFIF header in place of its start marker; empty
// when it does not lie inside the file or cannot be read.
std::vector<std::uint8_t> thumbnail_bytes(cr2::tiff_io& io, const cr2::cr2_record& record) {
    std::vector<std::uint8_t> bytes;
    const std::uint64_t offset = record.jpeg_offset;
    const std::uint64_t length = record.jpeg_length;
    if (!io.fits(offset, length, 1) || !io.seek(offset + 2)) return bytes;
    bytes.resize(length + 18);
    std::memcpy(bytes.data(), jfif_header, sizeof jfif_header);
    if (!io.read_bytes(bytes.data() + sizeof jfif_header, length - 2)) bytes.clear();
    return bytes;
}

int read_thumbnail(const std::string& path, read_image_options& options) {
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "can't open input file %s", path.c_str());
        return 1;
    }
    cr2::tiff_io io(file.get());
    cr2::cr2_record record;
    io.reset();
    const std::uint32_t ifd0 = io.find_tiff_header();
    if (ifd0 == 0) {
        osb::log(osb::log_level::warning, "imaging", "TIFF signature not found");
        return 1;
    }
    if (cr2::TiffParseIFD(io, ifd0, record) != 0) return 1;
    const std::uint32_t ifd1 = cr2::next_directory(io, ifd0);
    if (ifd1 == 0) {
        osb::log(osb::log_level::warning, "imaging", "can't find Lossless JPG IFD segment");
        return 1;
    }
    if (cr2::TiffParseIFD(io, ifd1, record) != 0) return 1;
    if (record.jpeg_offset == 0 || record.jpeg_length < 2) return 0;

    const std::vector<std::uint8_t> jpeg = thumbnail_bytes(io, record);
    if (jpeg.empty()) return 1;
    file.reset();
    if (!read_jpeg_memory(jpeg.data(), jpeg.size(), options)) return 0;

    // The stored JPEG is 4:3 with black bars; the photo is the sensor's shape.
    bitmap& image = options.result;
    const int w = record.raw_width;
    const int h = record.raw_height;
    if (w > h && image.width() > image.height()) {
        // Whether it was cut or already had the ratio makes no difference here.
        (void)crop_rows_to_aspect(image, aspect_ratio(w, h));
    } else {
        (void)crop_rows_to_aspect(image, aspect_ratio(h, w));
    }
    const auto orientation = static_cast<unsigned>(record.orientation);
    if (options.apply_orientation && orientation >= 2 && orientation <= 8 &&
        !apply_orientation(image, image, orientation))
        image.release();
    return 0;
}

}  // namespace

int read_cr2_thumbnail(const std::string& path, read_image_options& options) {
    try {
        return read_thumbnail(path, options);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

}  // namespace pix
