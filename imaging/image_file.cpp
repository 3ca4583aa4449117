/*
 * Routes image reads and writes to a codec. read_image takes the codec from the photo file's kind.
 * It can also check the bitmap cache, keyed on the path and read settings and guarded by the
 * file's stamp, and it stores fresh reads there. The info, orientation and write helpers look up
 * the codec by path and give false when none exists or the codec lacks that entry point.
 * read_image_rgba makes a full-size, uncached read and converts the result to RGBA 8-bit.
 */
#include "imaging/image_file.h"

#include "imaging/bitmap_cache.h"
#include "imaging/codec_table.h"
#include "imaging/convert.h"

namespace pix {

bool read_image(const std::string& path, read_image_options& options, bool use_cache) {
    return read_image(name_photo_file(path), options, use_cache);
}

bool read_image(const photo_file& file, read_image_options& options, bool use_cache) {
    const std::string& path = file.path;
    const codec* c = codec_for(file.kind);
    if (c == nullptr) return true;  // no codec claims the path: the result stays untouched
    if (!use_cache) return c->read(path, options);
    // The key holds size, pixel type, fast mode and orientation handling, so different reads of
    // one file are cached apart.
    const cache_key key{path, options.size, options.wanted_pixel_type, options.fast,
                        options.apply_orientation};
    file_stamp before;
    // When the file's stamp cannot be taken, the cache is bypassed and nothing is stored.
    if (!stamp_of(path, before)) return c->read(path, options);
    cached_read_values values;
    // A hit fills options.result from the cache and restores the orientation and temperature the
    // codec would otherwise have set.
    if (bitmap_cache().find(key, before, options.result, values)) {
        options.orientation = values.orientation;
        options.temperature = values.temperature;
        return true;
    }
    const bool read = c->read(path, options);
    // Only a good read of a file that did not change while it was read is kept.
    file_stamp after;
    if (read && !options.result.empty() && stamp_of(path, after) && after == before)
        bitmap_cache().add(key, before, options.result, {options.orientation, options.temperature});
    return read;
}

bool read_image_info(const std::string& path, image_info& info) {
    const codec* c = find_codec(path);
    return c != nullptr && c->read_info(path, info);
}

bool read_image_orientation(const std::string& path, unsigned& orientation) {
    const codec* c = find_codec(path);
    return c != nullptr && c->read_orientation(path, orientation);
}

bool write_image_orientation(const std::string& path, int orientation) {
    const codec* c = find_codec(path);
    return c != nullptr && c->write_orientation != nullptr && c->write_orientation(path, orientation);
}

bool write_image(const std::string& path, const write_image_options& options) {
    const codec* c = find_codec(path);
    return c != nullptr && c->write != nullptr && c->write(path, options);
}

bool write_bitmap(const std::string& path, const bitmap& source) {
    write_image_options options;
    options.source = bitmap::view_of(source);
    return write_image(path, options);
}

bool read_image_rgba(const std::string& path, bitmap& out, int fast, double* temperature) {
    read_image_options options;
    options.fast = fast;
    // Size 0 asks for the full image rather than the default 512.
    options.size = 0;
    options.wanted_pixel_type = static_cast<int>(pixel_rgba8);
    options.read_icc = true;
    // A failed read leaves the result empty, which is checked below.
    (void)read_image(path, options, false);
    if (!options.result.empty()) {
        bitmap rgba;
        // out changes only when the conversion succeeds; otherwise it keeps its old contents.
        if (convert_bitmap(std::move(options.result), pixel_rgba8, rgba)) out = std::move(rgba);
    }
    if (temperature != nullptr) *temperature = options.temperature;
    return true;
}

}  // namespace pix
