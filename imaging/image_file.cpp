#include "imaging/image_file.h"

#include "imaging/bitmap_cache.h"
#include "imaging/convert.h"
#include "imaging/jpeg/exif_jpeg.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/png/png_codec.h"
#include "imaging/raw/raw_read.h"
#include "imaging/tiff/tiff_codec.h"

namespace pix {

namespace {

bool read_with_codec(const std::string& path, read_image_options& options) {
    switch (image_format_of(path)) {
        case image_format::jpeg:
            return read_jpeg(path, options);
        case image_format::raw:
            return raw_read_image(path, options);
        case image_format::png:
            return read_png(path, options);
        case image_format::tiff:
            return read_tiff(path, options);
        case image_format::none:
            break;
    }
    return true;
}

}  // namespace

bool read_image(const std::string& path, read_image_options& options, bool use_cache) {
    if (!use_cache || image_format_of(path) == image_format::none)
        return read_with_codec(path, options);
    const cache_key key{path, options.size, options.wanted_pixel_type, options.fast,
                        options.apply_orientation};
    file_stamp before;
    if (!stamp_of(path, before)) return read_with_codec(path, options);
    cached_read_values values;
    if (bitmap_cache().find(key, before, options.result, values)) {
        options.orientation = values.orientation;
        options.temperature = values.temperature;
        return true;
    }
    const bool read = read_with_codec(path, options);
    // Only a good read of a file that did not change while it was read is kept.
    file_stamp after;
    if (read && !options.result.empty() && stamp_of(path, after) && after == before)
        bitmap_cache().add(key, before, options.result, {options.orientation, options.temperature});
    return read;
}

bool read_image_info(const std::string& path, image_info& info) {
    switch (image_format_of(path)) {
        case image_format::jpeg:
            return read_jpeg_info(path, info);
        case image_format::raw:
            return raw_read_image_info(path, info);
        case image_format::png:
            return read_png_info(path, info);
        case image_format::tiff:
            return read_tiff_info(path, info);
        default:
            return false;
    }
}

bool read_image_orientation(const std::string& path, unsigned& orientation) {
    switch (image_format_of(path)) {
        case image_format::png:
            return read_png_orientation(path, orientation);  // always 1: PNG keeps none
        case image_format::jpeg:
            return read_jpeg_orientation(path, orientation);
        case image_format::tiff:
            return read_tiff_orientation(path, orientation);
        case image_format::raw:
            return raw_read_orientation(path, orientation);
        default:
            return false;
    }
}

bool write_image_orientation(const std::string& path, int orientation) {
    switch (image_format_of(path)) {
        case image_format::jpeg:
            return write_jpeg_orientation(path, orientation);
        case image_format::tiff:
            return write_tiff_orientation(path, orientation);
        default:
            return false;
    }
}

bool write_image(const std::string& path, const write_image_options& options) {
    switch (image_format_of(path)) {
        case image_format::png:
            return write_png(path, options);
        case image_format::jpeg:
            return write_jpeg(path, options);
        case image_format::tiff:
            return write_tiff(path, options);
        default:
            return false;
    }
}

bool write_bitmap(const std::string& path, const bitmap& source) {
    write_image_options options;
    options.source = bitmap::view_of(source);
    return write_image(path, options);
}

bool read_image_rgba(const std::string& path, bitmap& out, int fast, double* temperature) {
    read_image_options options;
    options.fast = fast;
    options.size = 0;
    options.wanted_pixel_type = static_cast<int>(pixel_rgba8);
    options.read_icc = true;
    read_image(path, options, false);
    if (!options.result.empty()) {
        bitmap rgba;
        if (convert_bitmap(std::move(options.result), pixel_rgba8, rgba)) out = std::move(rgba);
    }
    if (temperature != nullptr) *temperature = options.temperature;
    return true;
}

icc_profile get_display_profile() {
    return nullptr;
}

}  // namespace pix
