// The TIFF codec: TIFF files to RGBA 8-bit bitmaps at a requested size (a
// reduced-resolution directory for small requests, every d-th row of
// one-row strips, or a full read scaled bilinearly), the header's size and
// layout, the orientation tag, and bitmaps written as uncompressed TIFF files.
#pragma once

#include <string>

#include "imaging/image_options.h"

namespace pix {

// Decodes into options.result (RGBA 8-bit) for the requested size; true when
// an image was read. On any failure the result is empty. Grey, RGB (alpha as
// stored, associated alpha un-premultiplied), palette, CMYK and JPEG YCbCr;
// 8 or 16 bits; contiguous or planar; strips or tiles. An image more than
// twice the requested height is shrunk by block means as its rows are read,
// never standing in memory whole; a decode over the pixel cap is refused. The orientation tag
// (0 when absent) goes to options.orientation and, with apply_orientation,
// turns the image upright.
[[nodiscard]] bool read_tiff(const std::string& path, read_image_options& options);

// Displayed size (swapped for orientations 5 to 8), pixel type and orientation
// (left as it is when the file has none) of the first directory when its
// layout is supported; the names are filled in every case.
[[nodiscard]] bool read_tiff_info(const std::string& path, image_info& info);

// Tag 274 when it is 1 to 8, else 1; false (and 1) when the file cannot be opened.
[[nodiscard]] bool read_tiff_orientation(const std::string& path, unsigned& orientation);

// Rewrites tag 274 in place (1 for a value outside 1 to 8); the image data
// are not touched.
[[nodiscard]] bool write_tiff_orientation(const std::string& path, int orientation);

// Writes options.source as one uncompressed strip, with its density and, when
// asked, the ICC profile. Pixel types 2, 3, 5, 7, 8, 9 and 10; others are refused.
[[nodiscard]] bool write_tiff(const std::string& path, const write_image_options& options);

// The pixel type of a bits-per-sample x samples-per-pixel layout: 8 -> grey
// 8-bit, 24 -> RGB 8-bit, 48 -> RGB 16-bit, anything else RGBA 8-bit.
pixel_type tiff_pixel_type(int bits_per_sample, int samples_per_pixel);

// The directory height a requested size is compared with (0: no choice).
int size_step(int size);

}  // namespace pix
