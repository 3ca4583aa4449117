// The image-file facade: the one door through which image files are read and
// written. The codec is found once, from the file's kind, in the codec table
// (codec_table.h).
#pragma once

#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_formats.h"
#include "imaging/image_options.h"

namespace pix {

// Decodes the file into options.result with the codec its extension names.
// True, with the result untouched, for a path that no codec claims; false,
// with the result empty, when the codec decodes nothing. With `use_cache` a
// copy comes from the bitmap cache (bitmap_cache.h) when it holds the same read
// of the unchanged file, and a good read is kept there.
[[nodiscard]] bool read_image(const std::string& path, read_image_options& options, bool use_cache);
// The same for a photo file whose kind was decided already.
[[nodiscard]] bool read_image(const photo_file& file, read_image_options& options, bool use_cache);

// Size, pixel type and orientation without decoding; false when no codec
// claims the path or the file cannot be read.
[[nodiscard]] bool read_image_info(const std::string& path, image_info& info);

// The Exif orientation of the file (0 when it records none; PNG reports 1).
[[nodiscard]] bool read_image_orientation(const std::string& path, unsigned& orientation);

// Rewrites the file's orientation in place: JPEG (false for values outside 1
// to 8) and TIFF (a value outside 1 to 8 writes 1); false for formats that
// keep none, or when nothing was written.
[[nodiscard]] bool write_image_orientation(const std::string& path, int orientation);

// Writes options.source with the codec the extension names; false for any
// path no writer claims (raw files are never written).
[[nodiscard]] bool write_image(const std::string& path, const write_image_options& options);
[[nodiscard]] bool write_bitmap(const std::string& path, const bitmap& source);

// Reads the whole image as RGBA 8-bit into `out` (left untouched when nothing
// was decoded); the temperature out-value is filled when asked. Always true.
[[nodiscard]] bool read_image_rgba(const std::string& path, bitmap& out, int fast,
                                   double* temperature);

}  // namespace pix
