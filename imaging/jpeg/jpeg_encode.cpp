/*
 * Encodes RGB 8-bit buffers, or bitmaps of any pixel type that can be converted, into JPEG in
 * memory or in a file. Each entry point builds a rows_of_pixels for next_row to read as the
 * compressor's row_source. Rows that are not RGB are converted into a single scratch row, which
 * the caller keeps alive for the whole encode. Memory encodes hand the destination's bytes to
 * `out`. File encodes remove the file when any step or the close fails.
 */
#include "imaging/jpeg/jpeg_encode.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/convert.h"
#include "imaging/icc.h"
#include "imaging/jpeg/jpeg_compressor.h"

namespace pix {

namespace {

// Where the compressor takes its rows from: RGB rows in place, or rows of
// another pixel type converted one at a time into a scratch row.
struct rows_of_pixels {
    const std::uint8_t* first = nullptr;
    // The stride between rows; for a bitmap it comes from its row_bytes, so any padding between
    // rows is stepped over.
    std::size_t row_bytes = 0;
    pixel_type type = pixel_rgb8;
    int width = 0;
    std::uint8_t* scratch = nullptr;  // width x 3 bytes, only for conversion
};

const unsigned char* next_row(void* context, int y) {
    auto* rows = static_cast<rows_of_pixels*>(context);
    const std::uint8_t* row = rows->first + static_cast<std::size_t>(y) * rows->row_bytes;
    if (rows->type == pixel_rgb8) return row;
    // Every call overwrites the same scratch row, because the compressor takes one row per call. A
    // failed conversion returns null, which fails the encode.
    if (!convert_pixels(rows->type, row, pixel_rgb8, rows->scratch, rows->width)) return nullptr;
    return rows->scratch;
}

// RGB rows over a span that must hold them all; false when it does not.
bool rgb_rows(std::span<const std::uint8_t> rgb, int width, int height, rows_of_pixels& rows) {
    std::optional<std::size_t> total = checked_total_bytes(pixel_rgb8, width, height);
    // An empty result from checked_total_bytes refuses the buffer, as does a short span. For
    // example, 4 x 2 needs 24 bytes, so a 23-byte span fails.
    if (!total || rgb.size() < *total || rgb.data() == nullptr) return false;
    rows = {rgb.data(), static_cast<std::size_t>(width) * 3, pixel_rgb8, width, nullptr};
    return true;
}

// Rows of a bitmap, with a scratch row when its type needs converting.
bool bitmap_rows(const bitmap& source, std::vector<std::uint8_t>& scratch, rows_of_pixels& rows) {
    if (source.empty() || source.width() < 1 || source.height() < 1) return false;
    if (source.type() != pixel_rgb8) {
        if (!conversion_supported(source.type(), pixel_rgb8)) return false;
        // Only a source that is not RGB gets a scratch row. For an RGB source the scratch stays
        // empty, and next_row never touches it.
        scratch.resize(static_cast<std::size_t>(source.width()) * 3);
    }
    rows = {source.pixels(), source.row_bytes(), source.type(), source.width(), scratch.data()};
    return true;
}

bool encode_rows_to_memory(rows_of_pixels& rows, int height, int quality, int density_unit,
                           int density, data& out) {
    jpeg::memory_destination destination;
    jpeg::compressor encoder;
    encoder.write_to(destination);
    if (!encoder.start(jpeg::encode_settings{rows.width, height, quality, density_unit, density}) ||
        !encoder.write_rows(next_row, &rows) || !encoder.finish())
        return false;
    // The length is read before take(), so it pairs with the buffer that out adopts.
    std::size_t length = destination.length;
    out.adopt_malloced(destination.take(), length);
    return true;
}

bool encode_rows_to_file(const std::string& path, rows_of_pixels& rows, int height, int quality,
                         int density_unit, int density, icc_profile profile) {
    // The profile is serialised before the file is opened; an empty result means no ICC markers
    // are written.
    std::vector<std::uint8_t> icc = serialise_profile(profile);
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::write);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
        return false;
    }
    bool written;
    {
        jpeg::compressor encoder;
        encoder.write_to(file.get());
        written = encoder.start(
                      jpeg::encode_settings{rows.width, height, quality, density_unit, density}) &&
                  (icc.empty() || encoder.write_icc_profile(icc)) &&
                  encoder.write_rows(next_row, &rows) && encoder.finish();
    }
    // A failed close also counts as failure, since buffered bytes may not reach the file; on any
    // failure the partial file is unlinked.
    written = osb::file_close(file) == 0 && written;
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace

// NaN and values of 0 or less give 0, values of 100 or more give 100, and others are truncated, so
// 79.9 gives 79. The library later raises 0 to 1.
int jpeg_quality(float quality) {
    if (!(quality > 0.0f)) return 0;
    if (quality >= 100.0f) return 100;
    return static_cast<int>(quality);
}

bool encode_jpeg_buffer(std::span<const std::uint8_t> rgb, int width, int height, int quality,
                        int density_unit, int density, data& out) {
    rows_of_pixels rows;
    if (!rgb_rows(rgb, width, height, rows)) return false;
    return encode_rows_to_memory(rows, height, quality, density_unit, density, out);
}

bool encode_jpeg_memory(const bitmap& source, const write_image_options& options, data& out) {
    // Any std::exception, such as a failed scratch allocation, becomes a false result.
    try {
        std::vector<std::uint8_t> scratch;
        rows_of_pixels rows;
        if (!bitmap_rows(source, scratch, rows)) return false;
        return encode_rows_to_memory(rows, source.height(), jpeg_quality(options.quality),
                                     options.density_unit, options.density, out);
    } catch (const std::exception&) {
        return false;
    }
}

bool encode_jpeg_file(const std::string& path, int quality, std::span<const std::uint8_t> rgb,
                      int width, int height, int density_unit, int density, icc_profile profile) {
    try {
        rows_of_pixels rows;
        if (!rgb_rows(rgb, width, height, rows)) return false;
        return encode_rows_to_file(path, rows, height, quality, density_unit, density, profile);
    } catch (const std::exception&) {
        return false;
    }
}

bool write_jpeg(const std::string& path, const write_image_options& options) {
    try {
        std::vector<std::uint8_t> scratch;
        rows_of_pixels rows;
        if (!bitmap_rows(options.source, scratch, rows)) return false;
        return encode_rows_to_file(path, rows, options.source.height(),
                                   jpeg_quality(options.quality), options.density_unit,
                                   options.density, options.profile);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace pix
