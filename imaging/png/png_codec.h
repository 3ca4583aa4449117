// The PNG codec: PNG files to RGBA 8-bit bitmaps (palette, grey, 16-bit and
// transparency expanded by libpng while reading) and bitmaps to PNG files.
#pragma once

#include <string>
#include <vector>

#include "imaging/image_options.h"

namespace pix {

// Decodes the image into options.result as RGBA 8-bit (its buffer is reused
// when it already has that type and size). An image more than twice the
// requested height is shrunk by block means as its rows are read (interlaced
// files excepted: they are read whole), to more than twice that height; the
// caller scales the rest of the way. The orientation flags and the wanted type
// are ignored: PNG keeps no orientation. False, with the result empty, for a
// missing file, a wrong signature, a decode over the pixel cap (refused before
// anything is allocated) or any library error.
[[nodiscard]] bool read_png(const std::string& path, read_image_options& options);

// Width, height and pixel type (10 for 16-bit RGB, else 5) from the header; the
// file and folder names are filled only when the header was read.
[[nodiscard]] bool read_png_info(const std::string& path, image_info& info);

// Always reports orientation 1; the result is that of read_png_info.
[[nodiscard]] bool read_png_orientation(const std::string& path, unsigned& orientation);

// PNG keeps no orientation: always false.
[[nodiscard]] bool write_png_orientation();

// Writes options.source (grey, RGB or four-byte 8-bit, grey or RGB 16-bit) with
// no row filter, zlib level 9 for compression 2 and stored data otherwise.
// Other pixel types are refused (false).
[[nodiscard]] bool write_png(const std::string& path, const write_image_options& options);

// ".PNG", ".png".
void png_extensions(std::vector<std::string>& out);

}  // namespace pix
