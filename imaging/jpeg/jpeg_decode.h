// JPEG decoding: a JPEG file, memory block or open stream to an RGB 8-bit
// bitmap at the DCT scale nearest to the wanted size, with the Exif thumbnail
// for small sizes, the Exif orientation applied and small results enlarged.
// CMYK and YCCK files are decoded as inks and turned into RGB (inverted inks
// when Adobe's APP14 marker is present).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/image_options.h"

namespace pix {

// The DCT scale for a source height and a wanted size: numerator 1, and a
// power-of-two denominator (the library applies at most 1/8).
void choose_jpeg_scale(int source_height, int target_size, int& numerator, int& denominator);

// Decodes a JPEG file for the options' size. For sizes 1 to 160 the Exif
// thumbnail serves when the file has one that is not larger than the main
// image; it is cropped to the main image's proportions. The result is turned
// upright by the Exif orientation (stored in the options, 0 when absent) and
// enlarged when it is well below a small wanted size. False, with the result
// empty, when the path is not a readable regular file ("can't open %s\n"),
// the decode at the chosen scale would pass the decode pixel cap (a larger
// image read at a scale that fits is decoded), the file is too short for the
// size its header claims, or the library reports an error.
[[nodiscard]] bool read_jpeg(const std::string& path, read_image_options& options);

// Header size (displayed: swapped for orientations 5 to 8), pixel type 3 and
// the Exif orientation (0 when absent). The names are filled in any case.
[[nodiscard]] bool read_jpeg_info(const std::string& path, image_info& info);

// Decodes JPEG bytes for the options' size (fast settings, no thumbnail,
// orientation or enlargement). False, with the result empty, on failure.
[[nodiscard]] bool read_jpeg_memory(const std::uint8_t* bytes, std::size_t length,
                                    read_image_options& options);

// Decodes the JPEG that starts at the file's position (the Exif thumbnail for
// sizes 1 to 160, fast settings), judged by the bytes from there to the end
// wherever they are: a file, a memory stream, or a pipe, which is read to its
// end first. The file stays open and belongs to the caller.
[[nodiscard]] bool read_jpeg_stream(std::FILE* file, read_image_options& options);

}  // namespace pix
