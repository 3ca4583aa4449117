// JPEG bytes written by libjpeg directly, row by row, for images our own encoder never writes
// (CMYK and YCCK, progressive scans, other colour spaces). The imaging tests and the benchmarks
// build their fixtures with it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "imaging/jpeg/jpeg_library.h"

namespace pix::test {

struct library_jpeg_settings {
    int components = 3;                   // samples a pixel, one byte each
    J_COLOR_SPACE input = JCS_RGB;        // what the rows hold
    std::optional<J_COLOR_SPACE> stored;  // the file's colour space; else the library's choice
    bool adobe_marker = true;             // false: never Adobe's APP14 segment
    int quality = 90;
    bool progressive = false;
};

// The JPEG of a width x height image whose row y (components bytes a pixel) row_at(y) gives;
// the row is only read before the next call.
inline std::vector<std::uint8_t> library_jpeg_rows(
    int width, int height, const library_jpeg_settings& settings,
    const std::function<const std::uint8_t*(int)>& row_at) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &out, &length);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = settings.components;
    cinfo.in_color_space = settings.input;
    jpeg_set_defaults(&cinfo);  // CMYK input gets Adobe's marker
    if (settings.stored) jpeg_set_colorspace(&cinfo, *settings.stored);
    if (!settings.adobe_marker) cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    if (settings.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(row_at(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> result(out, out + length);
    std::free(out);
    return result;
}

}  // namespace pix::test
