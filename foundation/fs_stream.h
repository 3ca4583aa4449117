// The file stream: a stream over a file opened with the C library, 64-bit throughout.
#pragma once

#include <string_view>

#include "foundation/file_stdio.h"
#include "foundation/stream.h"

namespace osb {

// Open modes: 0 write ("wb"), 1 append ("a+b"), 2 read ("rb"), 3 read and write ("r+b").
enum fs_mode : int { fs_write = 0, fs_append = 1, fs_read = 2, fs_update = 3 };

class fs_stream : public stream {
  public:
    fs_stream() = default;
    // A file still open is closed with the stream (no events fire then).
    ~fs_stream() override = default;

    // Opens the (normalised) path; file_opened fires whether or not it opened. On failure the
    // stream is closed again (file_closed fires) and the result is false.
    [[nodiscard]] virtual bool open(std::string_view path, int mode);

    // False when not seekable, whence is unknown or the file refused the position.
    [[nodiscard]] bool seek(std::int64_t offset, int whence) override;
    std::int64_t read(std::span<char> buffer, std::size_t offset, std::int64_t count) override;
    std::int64_t write(std::span<const char> buffer, std::size_t offset,
                       std::int64_t count) override;
    // Closes the file and clears the flags; false when written data did not reach the file.
    [[nodiscard]] bool close() override;

    // Copies up to count bytes from this stream's position to the target's inside the kernel,
    // leaving both streams where read and write would have. The bytes copied: 0 when the files
    // cannot be copied this way (then nothing moved), fewer than count at the end of this file.
    std::int64_t copy_to(fs_stream& target, std::int64_t count);

    int mode() const { return mode_; }

    event file_opened;
    event file_closed;

  private:
    file_handle file_;
    int mode_ = 0;
};

}  // namespace osb
