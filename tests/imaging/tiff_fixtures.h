// Test helpers for the TIFF and CR2 tests: TIFF files written with libtiff
// (strips or tiles, several directories, patterned pixels) and CR2-like files
// made with the TIFF byte builder.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imaging/jpeg_fixtures.h"
#include "imaging/tiff_builder.h"

namespace pix::test {

// One directory of a fixture TIFF. Pixel (x, y) holds red x, green y and blue
// `marker` (8-bit samples; 16-bit samples carry them in their high byte).
struct tiff_page {
    int width = 0;
    int height = 0;
    int rows_per_strip = 0;  // 0: the whole image in one strip
    int tile = 0;            // square tiles of this size instead of strips
    int bits = 8;
    int samples = 3;
    int photometric = PHOTOMETRIC_RGB;
    int compression = COMPRESSION_NONE;
    std::uint32_t subfile = 0;  // FILETYPE_REDUCEDIMAGE for a smaller version
    std::optional<std::uint16_t> orientation = {};
    int marker = 0;
    bool colorimetry = false;  // white point and primaries of sRGB
    bool planar = false;       // each sample in its own plane
    std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;  // the fourth sample of RGB
    std::optional<std::array<int, 4>> solid = {};  // every pixel's samples, instead of the pattern
};

inline std::uint8_t pattern_sample(const tiff_page& p, int x, int y, int s) {
    if (p.solid) return static_cast<std::uint8_t>((*p.solid)[static_cast<std::size_t>(s)]);
    if (p.photometric == PHOTOMETRIC_PALETTE) return static_cast<std::uint8_t>(x & 3);
    if (p.samples == 1 || p.photometric == PHOTOMETRIC_SEPARATED) {
        return static_cast<std::uint8_t>(s == 0 ? (x + y) & 0xFF : 0);
    }
    switch (s) {
        case 0: return static_cast<std::uint8_t>(x & 0xFF);
        case 1: return static_cast<std::uint8_t>(y & 0xFF);
        case 2: return static_cast<std::uint8_t>(p.marker);
        default: return 200;  // alpha
    }
}

// Writes one directory's tags and pixels; false on a libtiff failure.
inline bool write_page(TIFF* tif, const tiff_page& p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.subfile);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(p.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(p.samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(p.photometric));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(p.compression));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (p.samples == 4 && p.photometric == PHOTOMETRIC_RGB) {
        const std::uint16_t extra = p.alpha;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (p.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, *p.orientation);
    if (p.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        if (p.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (p.colorimetry) {
        float white[2] = {0.3127f, 0.329f};
        float primaries[6] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
        TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
        TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
    }
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 4; ++i) {
            r[i] = static_cast<std::uint16_t>(i * 80 << 8);
            g[i] = static_cast<std::uint16_t>((255 - i * 80) << 8);
            b[i] = static_cast<std::uint16_t>(0x7F00);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const int bytes_per_sample = p.bits / 8;
    // Planar pages are written one sample at a time, each as a one-sample image.
    const int planes = p.planar ? p.samples : 1;
    const int per_pixel = p.planar ? 1 : p.samples;
    auto fill = [&](std::vector<std::uint8_t>& row, int y, int x0, int count, int plane) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < per_pixel; ++k) {
                const int s = p.planar ? plane : k;
                const std::uint8_t v = pattern_sample(p, x0 + i, y, s);
                std::uint8_t* at = row.data() + (std::size_t(i) * per_pixel + k) * bytes_per_sample;
                if (bytes_per_sample == 2) {
                    const std::uint16_t wide = static_cast<std::uint16_t>(v << 8 | 0x5A);
                    std::memcpy(at, &wide, 2);
                } else {
                    *at = v;
                }
            }
        }
    };
    if (p.tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(p.tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(p.tile));
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
        const std::size_t tile_row = std::size_t(p.tile) * per_pixel * bytes_per_sample;
        for (int plane = 0; plane < planes; ++plane) {
            for (int ty = 0; ty < p.height; ty += p.tile) {
                for (int tx = 0; tx < p.width; tx += p.tile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int k = 0; k < p.tile && ty + k < p.height; ++k) {
                        std::vector<std::uint8_t> row(tile_row);
                        fill(row, ty + k, tx, std::min(p.tile, p.width - tx), plane);
                        std::copy(row.begin(), row.end(), tile.begin() + std::ptrdiff_t(k * tile_row));
                    }
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane)) < 0)
                        return false;
                }
            }
        }
    } else {
        const int rows = p.rows_per_strip > 0 ? p.rows_per_strip : p.height;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows));
        std::vector<std::uint8_t> row(std::size_t(p.width) * per_pixel * bytes_per_sample);
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < p.height; ++y) {
                fill(row, y, 0, p.width, plane);
                if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y),
                                      static_cast<std::uint16_t>(plane)) < 0)
                    return false;
            }
        }
    }
    return TIFFWriteDirectory(tif) != 0;
}

inline std::string write_tiff_fixture(const temp_folder& dir, const std::string& name,
                                      const std::vector<tiff_page>& pages) {
    const std::string path = dir / name;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return {};
    bool ok = true;
    for (const tiff_page& p : pages) ok = ok && write_page(tif, p);
    TIFFClose(tif);
    return ok ? path : std::string();
}

// A 160 x 120 thumbnail as cameras store it: black bars of 7 rows above and
// below a red picture (4:3 around a 3:2 photo).
inline bytes camera_thumbnail() {
    pix::bitmap b = pix::test::solid(160, 120, {200, 30, 30});
    for (int y : {0, 1, 2, 3, 4, 5, 6, 113, 114, 115, 116, 117, 118, 119})
        std::fill(b.row(y), b.row(y) + b.row_bytes(), 0);
    return pix::test::encode(b);
}

struct cr2_layout {
    bool big_endian = false;
    std::optional<std::uint16_t> orientation = {};
    bool second_directory = true;
    bool with_jpeg = true;
};

// IFD0 with the sensor size, make, orientation and an Exif directory (exposure
// time as a rational, ISO); IFD1 with the thumbnail's offset and length.
inline bytes make_cr2(const cr2_layout& l) {
    tiff_builder t(l.big_endian);
    const int ifd0 = t.add_directory();
    const int exif = t.add_directory();
    t.longs(ifd0, 256, {5184});
    t.longs(ifd0, 257, {3456});
    t.ascii(ifd0, 271, "Canon");
    if (l.orientation) t.shorts(ifd0, 274, {*l.orientation});
    t.directory_offset(ifd0, 34665, exif);
    t.rationals(exif, 33434, {{1, 125}});
    t.shorts(exif, 34855, {400});
    if (l.second_directory) {
        const int ifd1 = t.add_directory();
        t.chain(ifd0, ifd1);
        t.shorts(ifd1, 259, {6});
        if (l.with_jpeg) {
            const int jpeg = t.add_blob(camera_thumbnail());
            t.blob_offset(ifd1, 513, jpeg);
            t.longs(ifd1, 514, {static_cast<std::uint32_t>(t.blob_size(jpeg))});
        }
    }
    return t.build();
}

}  // namespace pix::test
