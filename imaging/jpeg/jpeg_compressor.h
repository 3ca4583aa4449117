// A libjpeg compressor owned by one object, with guarded steps like the
// decompressor: a library error prints its message and the step returns false.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>

#include "imaging/jpeg/jpeg_error.h"
#include "imaging/jpeg/jpeg_library.h"
#include "imaging/jpeg/jpeg_memory_io.h"

namespace pix::jpeg {

// Compressor settings shared by every JPEG this system writes.
struct encode_settings {
    int width = 0;
    int height = 0;
    int quality = 80;      // clamped by the library to 1..100
    int density_unit = 1;  // 1 dots per inch, 2 dots per centimetre, else none
    int density = 72;
};

// Supplies row `y` of the image as width x 3 bytes of R, G, B. It may return a
// pointer into its own scratch row; null stops the encode as a failure.
using row_source = const unsigned char* (*)(void* context, int y);

class compressor {
  public:
    compressor();
    ~compressor();
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;

    [[nodiscard]] bool usable() const { return created_ && !failed_; }

    void write_to(std::FILE* file);
    void write_to(memory_destination& destination);

    // Applies the settings and starts the compressor (all tables written).
    [[nodiscard]] bool start(const encode_settings& settings);
    // Writes an ICC profile as APP2 chunks; call after start.
    [[nodiscard]] bool write_icc_profile(std::span<const unsigned char> profile);
    [[nodiscard]] bool write_rows(row_source rows, void* context);
    [[nodiscard]] bool finish();

  private:
    jpeg_compress_struct cinfo_{};
    error_trap trap_{};
    bool created_ = false;
    bool failed_ = false;
};

}  // namespace pix::jpeg
