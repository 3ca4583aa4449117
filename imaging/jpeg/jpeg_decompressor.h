// A libjpeg decompressor owned by one object. Every step that calls into the
// library is guarded: a library error prints its message and the step returns
// false; the decompressor is destroyed with the object in every case.
#pragma once

#include <cstddef>
#include <cstdio>

#include "imaging/jpeg/jpeg_error.h"
#include "imaging/jpeg/jpeg_library.h"

namespace pix::jpeg {

class decompressor {
  public:
    decompressor();
    ~decompressor();
    decompressor(const decompressor&) = delete;
    decompressor& operator=(const decompressor&) = delete;

    // False when the library could not even be set up, or after a failed step.
    [[nodiscard]] bool usable() const { return created_ && !failed_; }

    jpeg_decompress_struct& info() { return cinfo_; }

    // Data sources: an open file read from its current position (left open),
    // or `length` bytes that must stay alive while the decompressor reads.
    void read_from(std::FILE* file);
    void read_from(const unsigned char* bytes, std::size_t length);

    // Keeps markers of the given code (0xE0 + n) up to `length` bytes each.
    [[nodiscard]] bool keep_markers(int marker, unsigned length);
    // Reads the header up to the image data; an image is required.
    [[nodiscard]] bool read_header();
    // Works out the output size and components for the settings made so far
    // (output_width, output_height, output_components), allocating nothing.
    [[nodiscard]] bool compute_output_size();
    [[nodiscard]] bool start();
    // Reads every output scanline straight into rows `row_bytes` apart.
    [[nodiscard]] bool read_rows(unsigned char* first_row, std::size_t row_bytes);
    [[nodiscard]] bool finish();

  private:
    jpeg_decompress_struct cinfo_{};
    error_trap trap_{};
    jpeg_source_mgr memory_source_{};
    jpeg_progress_mgr progress_{};  // refuses runaway progressive scans
    bool created_ = false;
    bool failed_ = false;
};

}  // namespace pix::jpeg
