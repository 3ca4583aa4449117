// Plausibility of image sizes read from a file header against the file's
// length, checked before anything is allocated for the pixels: a tiny hostile
// file must not make a reader allocate hundreds of megabytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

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

// The length of an open file or stream: a regular file's size, or the end of a
// stream that can be positioned (a memory stream has no descriptor). Nothing
// for a pipe, socket or terminal, whose length shows only as it is read, or
// when the stream cannot be asked.
[[nodiscard]] std::optional<std::uint64_t> file_length(std::FILE* file);
[[nodiscard]] std::optional<std::uint64_t> file_length(int fd);

// The bytes from the stream's position to its end, when its length is known.
[[nodiscard]] std::optional<std::uint64_t> bytes_left(std::FILE* file);

// Reads the stream from its position to its end, at most `most` bytes; nothing
// on a read error or when the stream holds more.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_rest(std::FILE* file,
                                                                 std::uint64_t most);

}  // namespace pix
