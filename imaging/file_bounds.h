// Plausibility of image sizes read from a file header against the file's
// length, checked before anything is allocated for the pixels: a tiny hostile
// file must not make a reader allocate hundreds of megabytes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pix {

// The most raw bytes one byte of compressed image data may stand for. Deflate
// tops out near 1032:1 and JPEG below that for flat images; 2048 leaves room.
inline constexpr std::uint64_t max_compression_ratio = 2048;

// Whether `raw_bytes` of pixel data can come from a file of `file_size` bytes,
// stored as they are or compressed.
[[nodiscard]] inline bool fits_in_file(std::uint64_t raw_bytes, std::uint64_t file_size,
                                       bool compressed) {
    const std::uint64_t ratio = compressed ? max_compression_ratio : 1;
    return file_size <= UINT64_MAX / ratio && raw_bytes <= file_size * ratio;
}

// The length of an open file; 0 when it cannot be told.
std::uint64_t file_length(std::FILE* file);
std::uint64_t file_length(int fd);

}  // namespace pix
