// JPEG encoding: a bitmap to baseline JFIF data in memory (the photo server's
// answers) or to a file, with the options' quality, density and ICC profile.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/image_options.h"

namespace pix {

// The integer quality handed to the library: the float truncated toward zero,
// kept to 0..100 (the library raises 0 to 1); NaN gives 0.
int jpeg_quality(float quality);

// Encodes width x height RGB pixels (rows of width x 3 bytes, no padding); the
// span must hold them all. On success the bytes replace `out`'s and true is
// returned; on any failure `out` is left as it was.
[[nodiscard]] bool encode_jpeg_buffer(std::span<const std::uint8_t> rgb, int width, int height,
                                      int quality, int density_unit, int density, data& out);

// Encodes the bitmap with the options' quality, density unit and density. An
// RGB 8-bit bitmap is read in place; any other type that converts to RGB is
// converted row by row; other types and empty bitmaps are refused (false).
[[nodiscard]] bool encode_jpeg_memory(const bitmap& source, const write_image_options& options,
                                      data& out);

// Writes the options' source bitmap (converted to RGB as above) to a file,
// embedding the options' profile when it is set. "can't open %s\n" and false
// when the file cannot be created; a file left half-written by a failed
// encode is removed.
[[nodiscard]] bool write_jpeg(const std::string& path, const write_image_options& options);

[[nodiscard]] bool encode_jpeg_file(const std::string& path, int quality,
                                    std::span<const std::uint8_t> rgb, int width, int height,
                                    int density_unit, int density, icc_profile profile);

}  // namespace pix
