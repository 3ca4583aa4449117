// An open libtiff handle over a regular file, with the library's messages
// routed through this handle (errors printed and remembered, warnings
// dropped) and its single allocations held to the buffer limit.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "foundation/regular_file.h"

namespace pix {

class tiff_file {
public:
    // Opens `path` for reading, updating in place or writing (created or
    // truncated). Check `is_open` afterwards.
    tiff_file(const std::string& path, osb::open_mode mode);
    ~tiff_file();
    tiff_file(const tiff_file&) = delete;
    tiff_file& operator=(const tiff_file&) = delete;

    [[nodiscard]] bool is_open() const noexcept { return tiff_ != nullptr; }
    TIFF* get() const noexcept { return tiff_; }
    // The file's length in bytes (0 when closed or unknown).
    std::uint64_t length() const;
    // Whether the library reported an error since the file was opened.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

    // Writes what is pending and closes: true when the library reported no
    // error and every byte reached the file.
    [[nodiscard]] bool close();

    // The descriptor's position for the client procedures; public for them only.
    struct channel {
        int fd = -1;
        std::uint64_t position = 0;
        bool* failed = nullptr;
    };

private:
    osb::file_handle file_;
    channel channel_;
    TIFF* tiff_ = nullptr;
    bool failed_ = false;
};

}  // namespace pix
