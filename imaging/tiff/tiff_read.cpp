// Reading TIFF files: the supported layouts, the choice among reduced-resolution
// directories, strip and tile reads through libtiff's RGBA interface, the
// thinned and scaled reads for a requested size, and the header queries.
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/log.h"
#include "imaging/box_shrink.h"
#include "imaging/file_bounds.h"
#include "imaging/icc.h"
#include "imaging/image_names.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/orientation.h"
#include "imaging/resample.h"
#include "imaging/tiff/tiff_codec.h"
#include "imaging/tiff/tiff_file.h"
#include "imaging/tiff/tiff_rows.h"

namespace pix {

namespace {

// Whether the file is long enough to hold the directory's pixels.
bool fits(const tiff_layout& l, std::uint64_t file_size) {
    const std::uint64_t pixels = std::uint64_t{l.width} * l.height;
    if (pixels > UINT64_MAX / 16) return false;
    const std::uint64_t raw = pixels * l.samples * l.bits / 8;
    return fits_in_file(raw, file_size, l.compression != COMPRESSION_NONE);
}

// Makes current the directory to read for a request whose size step is
// `step`: the smallest reduced-resolution version of the first directory whose
// height is still above the step. The walk follows the directories after the
// first only while each is marked as a reduced image and can be read; another
// page is never taken for a smaller version.
void choose_directory(TIFF* tif, const tiff_layout& first, int step, std::uint64_t file_size) {
    tdir_t chosen = 0;
    const tdir_t count = TIFFNumberOfDirectories(tif);
    if (count > 1 && step != 0 && first.height > static_cast<std::uint32_t>(step)) {
        for (tdir_t d = 1; d < count && TIFFSetDirectory(tif, d); ++d) {
            std::uint32_t kind = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
            const tiff_layout l = read_layout(tif);
            if ((kind & FILETYPE_REDUCEDIMAGE) == 0 || !supported(l) || !fits(l, file_size)) break;
            if (l.height <= static_cast<std::uint32_t>(step)) break;
            chosen = d;
        }
    }
    TIFFSetDirectory(tif, chosen);
}

// Lays `out` out as RGBA 8-bit; the message and false when refused (over the
// decode pixel cap or the limits, checked before anything is allocated).
bool lay_out(bitmap& out, std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
    if (!within_decode_cap(width, height) || !checked_total_bytes(pixel_rgba8, width, height)) {
        osb::logf(osb::log_level::warning, "imaging", "TIFF image too large to decode: %lld x %lld",
                  static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    if (out.layout(pixel_rgba8, static_cast<int>(width), static_cast<int>(height))) return true;
    osb::log(osb::log_level::warning, "imaging", "tiff: allocation error");
    return false;
}

// The whole current directory, tiled or striped, shrunk by `shrink` (a power
// of two; block means as the rows are decoded, one row held at a time).
bool read_directory(TIFF* tif, std::uint64_t file_size, int shrink, bitmap& out) {
    const tiff_layout l = read_layout(tif);
    if (!supported(l) || !fits(l, file_size)) return false;
    const auto d = static_cast<std::uint32_t>(std::max(shrink, 1));
    const std::int64_t width = std::max<std::uint32_t>(l.width / d, 1);
    const std::int64_t height = std::max<std::uint32_t>(l.height / d, 1);
    if (!lay_out(out, width, height)) return false;
    tiff_rows rows(tif, l);
    if (!rows.ready()) return false;
    if (width == l.width && height == l.height) {
        for (int y = 0; y < out.height(); ++y)
            if (!rows.read(static_cast<std::uint32_t>(y), out.row(y))) return false;
        return true;
    }
    bitmap line;
    if (!lay_out(line, l.width, 1)) return false;
    box_shrink shrinker(static_cast<int>(l.width), static_cast<int>(l.height), out);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (!rows.read(y, line.pixels())) return false;
        shrinker.add_row(line.pixels());
    }
    return shrinker.complete();
}

// One-row strips: every d-th row of the image, every d-th pixel of each row.
bool read_thinned(TIFF* tif, const tiff_layout& l, int d, bitmap& out) {
    // d is a power of two: the division is width x (1 / d) truncated, also for
    // widths a float cannot hold exactly.
    const std::int64_t width = l.width / static_cast<std::uint32_t>(d);
    const std::int64_t height = l.height / static_cast<std::uint32_t>(d);
    bitmap row;
    if (!lay_out(out, width, height) || !lay_out(row, l.width, 1)) return false;
    tiff_rows rows(tif, l);
    for (int y = 0; y < out.height(); ++y) {
        if (!rows.read(static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(d), row.pixels()))
            return false;
        std::uint8_t* target = out.row(y);
        for (int x = 0; x < out.width(); ++x, target += 4)
            std::memcpy(target, row.pixels() + std::size_t(x) * d * 4, 4);
    }
    return true;
}

// Several strips, first directory: thinned for one-row strips, otherwise
// shrunk as read (to more than twice the requested height) and scaled the rest
// of the way to the requested height (full size for size 0).
bool read_for_size(TIFF* tif, const tiff_layout& l, int size, std::uint64_t file_size, bitmap& out) {
    int numerator = 1;
    int d = 1;
    choose_jpeg_scale(static_cast<int>(std::min<std::uint32_t>(l.height, INT32_MAX)), size,
                      numerator, d);
    d = std::max(d, 1);
    std::uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 1 && l.height > 2u * static_cast<std::uint32_t>(d))
        return read_thinned(tif, l, d, out);

    if (size == 0) return read_directory(tif, file_size, 1, out);
    const double ratio = static_cast<double>(l.height) / size;
    const double new_width = static_cast<double>(l.width) / ratio;
    const double new_height = static_cast<double>(l.height) / ratio;
    if (!(new_width >= 1.0 && new_height >= 1.0 && new_width < INT32_MAX && new_height < INT32_MAX))
        return false;
    const auto w = static_cast<std::int64_t>(new_width);
    const auto h = static_cast<std::int64_t>(new_height);
    bitmap read;
    if (!read_directory(tif, file_size, shrink_factor(l.height, size), read)) return false;
    if (w == read.width() && h == read.height()) {
        out = std::move(read);
        return true;
    }
    if (!lay_out(out, w, h)) return false;
    resample_bilinear(read, 0, 0, read.width(), read.height(), out, 0, 0, out.width(), out.height());
    return true;
}

// Tag 274 of the current directory when it holds 1 to 8, else 0.
unsigned stored_orientation(TIFF* tif) {
    std::uint16_t value = 0;
    if (!TIFFGetField(tif, TIFFTAG_ORIENTATION, &value) || value < 1 || value > 8) return 0;
    return value;
}

// A profile built from the white point, the primaries and the transfer
// function of the current directory; null when the file lacks them.
profile_handle colorimetric_profile(TIFF* tif) {
    float* white = nullptr;
    float* primaries = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) ||
        !TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) || white == nullptr ||
        primaries == nullptr)
        return nullptr;
    const std::uint16_t* transfer[3] = {nullptr, nullptr, nullptr};
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_TRANSFERFUNCTION, &transfer[0], &transfer[1],
                               &transfer[2]) ||
        transfer[0] == nullptr)
        return nullptr;
    if (transfer[1] == nullptr || transfer[2] == nullptr) transfer[1] = transfer[2] = transfer[0];

    const cmsCIExyY white_point{white[0], white[1], 1.0};
    const cmsCIExyYTRIPLE triple{{primaries[0], primaries[1], 1.0},
                                 {primaries[2], primaries[3], 1.0},
                                 {primaries[4], primaries[5], 1.0}};
    cmsToneCurve* curves[3] = {};
    for (int c = 0; c < 3; ++c) curves[c] = cmsBuildTabulatedToneCurve16(nullptr, 256, transfer[c]);
    profile_handle built;
    if (curves[0] != nullptr && curves[1] != nullptr && curves[2] != nullptr)
        built = adopt_profile(cmsCreateRGBProfile(&white_point, &triple, curves));
    for (cmsToneCurve* curve : curves)
        if (curve != nullptr) cmsFreeToneCurve(curve);
    return built;
}

// The embedded profile, else one built from the colorimetry tags; then the
// conversion to the display profile (none in this system: pixels unchanged).
void apply_colour_profile(TIFF* tif, bitmap& image) {
    std::uint32_t length = 0;
    const std::uint8_t* bytes = nullptr;
    profile_handle input;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &bytes)) {
        osb::log(osb::log_level::debug, "imaging", "[Embedded profile]");
        if (bytes != nullptr) input = open_profile({bytes, length});
    }
    if (!input) {
        input = colorimetric_profile(tif);
        if (input) osb::log(osb::log_level::debug, "imaging", "[Colorimetric TIFF]");
    }
    convert_to_display(input, image);
}

}  // namespace

int size_step(int size) {
    if (size == 0) return 0;
    for (int step : {32, 64, 72, 96})
        if (step >= size) return step;
    for (int step : {128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 480, 512, 1024, 1536,
                     2048, 2304, 2560, 2816})
        if (step + 16 >= size) return step;
    return 0;
}

pixel_type tiff_pixel_type(int bits_per_sample, int samples_per_pixel) {
    switch (bits_per_sample * samples_per_pixel) {
        case 8: return pixel_grey8;
        case 24: return pixel_rgb8;
        case 48: return pixel_rgb16;
        default: return pixel_rgba8;
    }
}

namespace {

// Reads the image for the options' size into `image`; the orientation tag
// (0 when absent) into `orientation`.
bool read_tiff_image(const std::string& path, const read_image_options& options, bitmap& image,
                     unsigned& orientation) {
    bool read = false;
    try {
        tiff_file file(path, osb::open_mode::read);
        if (file.is_open()) {
            TIFF* tif = file.get();
            const tiff_layout first = read_layout(tif);
            orientation = stored_orientation(tif);
            const std::uint64_t length = file.length();
            if (supported(first) && fits(first, length)) {
                if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) == 1) {
                    choose_directory(tif, first, size_step(options.size), length);
                    const std::uint32_t height = read_layout(tif).height;
                    read = read_directory(tif, length, shrink_factor(height, options.size), image);
                } else {
                    read = read_for_size(tif, first, options.size, length, image);
                }
                if (read && options.read_icc && first.samples > 1) apply_colour_profile(tif, image);
            }
        }
    } catch (const std::bad_alloc&) {
        osb::log(osb::log_level::warning, "imaging", "tiff: allocation error");
        return false;
    }
    return read;
}

}  // namespace

bool read_tiff(const std::string& path, read_image_options& options) {
    bitmap image;
    unsigned orientation = 0;
    if (!read_tiff_image(path, options, image, orientation)) {
        options.result.release();
        return false;
    }
    options.orientation = orientation;
    if (options.apply_orientation && orientation >= 2 && orientation <= 8) {
        bitmap upright;
        if (!apply_orientation(image, upright, orientation)) {
            options.result.release();
            return false;
        }
        image = std::move(upright);
    }
    options.result = std::move(image);
    return true;
}

bool read_tiff_info(const std::string& path, image_info& info) {
    bool known = false;
    {
        tiff_file file(path, osb::open_mode::read);
        if (file.is_open()) {
            const tiff_layout first = read_layout(file.get());
            if (supported(first)) {
                const unsigned orientation = stored_orientation(file.get());
                const bool turned = orientation >= 5 && orientation <= 8;
                const int width = static_cast<int>(std::min<std::uint32_t>(first.width, INT32_MAX));
                const int height = static_cast<int>(std::min<std::uint32_t>(first.height, INT32_MAX));
                info.width = turned ? height : width;
                info.height = turned ? width : height;
                info.pixel_type = static_cast<int>(tiff_pixel_type(first.bits, first.samples));
                if (orientation != 0) info.orientation = orientation;
                known = true;
            }
        }
    }
    set_image_names(path, info);
    return known;
}

bool read_tiff_orientation(const std::string& path, unsigned& orientation) {
    orientation = 1;
    tiff_file file(path, osb::open_mode::read);
    if (!file.is_open()) return false;
    if (const unsigned stored = stored_orientation(file.get()); stored != 0) orientation = stored;
    return true;
}

}  // namespace pix
