// Reading a regular file's bytes into memory for the metadata reader and writer, and the
// messages that say why a read failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "foundation/atomic_write.h"
#include "foundation/regular_file.h"
#include "metadata/byte_block.h"

namespace meta {

enum class read_result { ok, cant_open, allocation_error, reading_error, changed };

// A file's bytes, in a buffer that is filled without being cleared first.
struct file_buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    // Makes room for `n` bytes; false when they cannot be had.
    [[nodiscard]] bool allocate(std::uint64_t n);
    operator bytes_view() const { return {data.get(), size}; }
};

// Opens a regular file for reading and gives its identity; null when it cannot be opened or
// looked at.
osb::file_handle open_for_read(const std::string& path, osb::file_identity& identity);

// Makes `bytes` hold `length` bytes of the file: the `head` already read from its start, then
// the rest read from the file's current position.
[[nodiscard]] read_result read_rest(std::FILE* file, std::uint64_t length, bytes_view head,
                                    file_buffer& bytes);

// The same from an open descriptor, read where asked (pread) from `head.size()` on.
read_result read_rest(int fd, std::uint64_t length, bytes_view head, file_buffer& bytes);

// Up to n bytes of the file at `at` (read where asked, without a stream's buffering): fewer
// at its end or on an error.
std::size_t read_at(int fd, std::uint8_t* buffer, std::size_t n, std::uint64_t at);

// Reads all of a regular file.
[[nodiscard]] read_result read_file_bytes(const std::string& path, file_buffer& bytes);

// Reads the first `limit` bytes of a regular file (all of a shorter one) and gives the file's
// identity; a file that changes while it is read is not taken (`changed`).
[[nodiscard]] read_result read_unchanged_file(
    const std::string& path, file_buffer& bytes, osb::file_identity& identity,
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Prints why the read of `path` failed; nothing for `ok`.
void report_read(read_result result, const std::string& path);

}  // namespace meta
