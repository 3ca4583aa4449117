/*
 * Binds each image format to its reader, info and orientation functions and writers in one
 * constant table. `codec_for` looks up a row by format, and `find_codec` looks up the row for a
 * path's format. A null entry marks an operation the format lacks.
 */
#include "imaging/codec_table.h"

#include "imaging/jpeg/exif_jpeg.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/png/png_codec.h"
#include "imaging/raw/raw_read.h"
#include "imaging/tiff/tiff_codec.h"

namespace pix {

namespace {

// PNG keeps no orientation (its reader reports 1); raw files are only read.
constexpr codec codecs[] = {
    {image_format::png, read_png, read_png_info, read_png_orientation, nullptr, write_png},
    {image_format::jpeg, read_jpeg, read_jpeg_info, read_jpeg_orientation, write_jpeg_orientation,
     write_jpeg},
    {image_format::tiff, read_tiff, read_tiff_info, read_tiff_orientation, write_tiff_orientation,
     write_tiff},
    {image_format::raw, raw_read_image, raw_read_image_info, raw_read_orientation, nullptr,
     nullptr},
};

}  // namespace

const codec* codec_for(image_format format) {
    // Linear search; the table has one row per format.
    for (const codec& c : codecs)
        if (c.format == format) return &c;
    return nullptr;
}

const codec* find_codec(const std::string& path) {
    return codec_for(image_format_of(path));
}

}  // namespace pix
