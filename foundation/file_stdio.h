// The stdio calls beneath the file stream: open a file by its (normalised) path into an
// owning handle, read, write, seek, tell and close it; and read a whole file into a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace osb {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open stdio file; closed when the handle goes.
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// fopen of the normalised path with the mode ("rb", "wb", "a+b", "r+b"); empty on failure.
file_handle file_open(std::string_view path, const char* mode);

// The same for a regular file only: what exists at the path and is not a regular file (a
// FIFO, a device, a folder) is never opened, so the open cannot block; empty then too.
file_handle file_open_regular(std::string_view path, const char* mode);

// Closes the file now and gives fclose's result (EOF for an empty handle).
int file_close(file_handle& file);

// fread and fwrite: the number of whole items moved (0 without a file).
std::size_t file_read(void* buffer, std::size_t size, std::size_t count, std::FILE* file);
std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, std::FILE* file);

// Moves to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END): 0, or -1 on failure.
int file_seek(std::FILE* file, std::int64_t offset, int whence);

// The position in the file, or -1.
std::int64_t file_tell(std::FILE* file);

// Copies up to count bytes from the position of `from` to the position of `to` inside the kernel
// (copy_file_range), moving both positions past the bytes copied as fread and fwrite would. The
// bytes copied: fewer at the end of `from` or at a failure, 0 when the two files cannot be copied
// this way (an appending target, different file systems, a kernel without the call).
std::int64_t file_copy_range(std::FILE* from, std::FILE* to, std::int64_t count);

// Writes the text and a line feed; the number of bytes written, or -1.
int print_line(std::string_view text, std::FILE* file);

// The whole content of the file at the (normalised) path; none when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> read_whole_file(std::string_view path);

}  // namespace osb
