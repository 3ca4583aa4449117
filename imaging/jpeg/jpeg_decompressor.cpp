#include "imaging/jpeg/jpeg_decompressor.h"

#include <algorithm>

#include "imaging/bitmap.h"
#include "imaging/jpeg/jpeg_memory_io.h"

namespace pix::jpeg {

namespace {

// Real progressive files have a few dozen scans; a hostile one can repeat a
// scan thousands of times in a few bytes each, every repeat a pass over the
// whole image. Past this many the decode ends with a library error.
constexpr int largest_scan_count = 500;

extern "C" void stop_runaway_scans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan > largest_scan_count) ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, scan);
}

}  // namespace

// Each guarded step below calls setjmp and then the library. No object with a
// destructor is alive in these frames, and nothing modified after setjmp is
// read once the library has jumped back.

decompressor::decompressor() {
    cinfo_.err = install_error_trap(trap_);
    if (setjmp(trap_.jump)) return;
    jpeg_create_decompress(&cinfo_);
    // Whole-image buffers (progressive files) stay within the library's limit.
    cinfo_.mem->max_memory_to_use = max_buffer_bytes;
    progress_.progress_monitor = stop_runaway_scans;
    cinfo_.progress = &progress_;
    created_ = true;
}

decompressor::~decompressor() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
}

void decompressor::read_from(std::FILE* file) {
    if (!usable()) return;
    if (setjmp(trap_.jump)) {
        failed_ = true;
        return;
    }
    jpeg_stdio_src(&cinfo_, file);
}

void decompressor::read_from(const unsigned char* bytes, std::size_t length) {
    if (!usable()) return;
    attach_memory_source(&cinfo_, memory_source_, bytes, length);
}

bool decompressor::keep_markers(int marker, unsigned length) {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    jpeg_save_markers(&cinfo_, marker, length);
    return true;
}

bool decompressor::read_header() {
    if (!usable() || cinfo_.src == nullptr) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return !(failed_ = true);
    return true;
}

bool decompressor::compute_output_size() {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    jpeg_calc_output_dimensions(&cinfo_);
    return true;
}

bool decompressor::start() {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    if (!jpeg_start_decompress(&cinfo_)) return !(failed_ = true);
    return true;
}

bool decompressor::read_rows(unsigned char* first_row, std::size_t row_bytes) {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    constexpr JDIMENSION rows_per_call = 16;
    JSAMPROW rows[rows_per_call];
    while (cinfo_.output_scanline < cinfo_.output_height) {
        JDIMENSION wanted = std::min(rows_per_call, cinfo_.output_height - cinfo_.output_scanline);
        for (JDIMENSION i = 0; i < wanted; ++i)
            rows[i] =
                first_row + (static_cast<std::size_t>(cinfo_.output_scanline) + i) * row_bytes;
        // Our sources never suspend, so no progress means a broken stream.
        if (jpeg_read_scanlines(&cinfo_, rows, wanted) == 0) return !(failed_ = true);
    }
    return true;
}

bool decompressor::finish() {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    jpeg_finish_decompress(&cinfo_);
    return true;
}

}  // namespace pix::jpeg
