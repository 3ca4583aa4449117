/*
 * Runs one libjpeg compression in a fixed order: a destination (file or memory), start with the
 * settings, an optional ICC profile, the rows, then finish. Each step first checks usable(), so
 * after any failure every later step does nothing and returns false. A library error jumps back to
 * the setjmp of the running step, which then sets failed_.
 */
#include "imaging/jpeg/jpeg_compressor.h"

#include "imaging/jpeg/jpeg_icc.h"

namespace pix::jpeg {

// As in the decompressor, the guarded steps keep no object with a destructor
// alive across setjmp and read nothing they changed after it once jumped to.

compressor::compressor() {
    cinfo_.err = install_error_trap(trap_);
    // If creation itself raises an error, created_ stays false, so the destructor skips
    // jpeg_destroy_compress and usable() stays false.
    if (setjmp(trap_.jump)) return;
    jpeg_create_compress(&cinfo_);
    created_ = true;
}

compressor::~compressor() {
    if (created_) jpeg_destroy_compress(&cinfo_);
}

void compressor::write_to(std::FILE* file) {
    if (!usable()) return;
    if (setjmp(trap_.jump)) {
        failed_ = true;
        return;
    }
    jpeg_stdio_dest(&cinfo_, file);
}

void compressor::write_to(memory_destination& destination) {
    if (!usable()) return;
    attach_memory_destination(&cinfo_, destination);
}

bool compressor::start(const encode_settings& settings) {
    if (!usable() || cinfo_.dest == nullptr) return false;
    // A zero or negative size fails before the library sees it and marks the object failed, just
    // as a library error would.
    if (settings.width <= 0 || settings.height <= 0) return !(failed_ = true);
    if (setjmp(trap_.jump)) return !(failed_ = true);
    cinfo_.image_width = static_cast<JDIMENSION>(settings.width);
    cinfo_.image_height = static_cast<JDIMENSION>(settings.height);
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, settings.quality, TRUE);
    cinfo_.dct_method = JDCT_FLOAT;
    // Units 1 and 2 are written with the density on both axes. Any other nonzero unit writes unit
    // 0 (a pixel aspect only) with the density as both ratios. Unit 0 keeps the ratios
    // jpeg_set_defaults chose.
    if (settings.density_unit == 1 || settings.density_unit == 2) {
        cinfo_.density_unit = static_cast<UINT8>(settings.density_unit);
        cinfo_.X_density = static_cast<UINT16>(settings.density);
        cinfo_.Y_density = static_cast<UINT16>(settings.density);
    } else {
        cinfo_.density_unit = 0;
        if (settings.density_unit != 0) {
            cinfo_.X_density = static_cast<UINT16>(settings.density);
            cinfo_.Y_density = static_cast<UINT16>(settings.density);
        }
    }
    jpeg_start_compress(&cinfo_, TRUE);
    return true;
}

bool compressor::write_icc_profile(std::span<const unsigned char> profile) {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    // Must run after start and before the first row, because libjpeg accepts extra markers only in
    // that window.
    write_icc_markers(&cinfo_, profile);
    return true;
}

bool compressor::write_rows(row_source rows, void* context) {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    // next_scanline grows by one on each call, so y runs 0 to height-1 in order. A null row fails
    // the object and leaves the encode unfinished.
    while (cinfo_.next_scanline < cinfo_.image_height) {
        const unsigned char* row = rows(context, static_cast<int>(cinfo_.next_scanline));
        if (row == nullptr) return !(failed_ = true);
        // The library does not write through the row pointer.
        JSAMPROW writable = const_cast<JSAMPROW>(row);
        jpeg_write_scanlines(&cinfo_, &writable, 1);
    }
    return true;
}

bool compressor::finish() {
    if (!usable()) return false;
    if (setjmp(trap_.jump)) return !(failed_ = true);
    jpeg_finish_compress(&cinfo_);
    return true;
}

}  // namespace pix::jpeg
