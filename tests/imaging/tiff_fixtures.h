// Test helpers for the TIFF and CR2 tests: TIFF files written with libtiff
// (strips or tiles, several directories, patterned pixels) and a byte builder
// for hand-made TIFF structures in either byte order, hostile ones included.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imaging/jpeg_fixtures.h"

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
};

inline std::uint8_t pattern_sample(const tiff_page& p, int x, int y, int s) {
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
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (p.samples == 4 && p.photometric == PHOTOMETRIC_RGB) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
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
    auto fill = [&](std::vector<std::uint8_t>& row, int y, int x0, int count) {
        for (int i = 0; i < count; ++i) {
            for (int s = 0; s < p.samples; ++s) {
                const std::uint8_t v = pattern_sample(p, x0 + i, y, s);
                std::uint8_t* at = row.data() + (std::size_t(i) * p.samples + s) * bytes_per_sample;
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
        const std::size_t tile_row = std::size_t(p.tile) * p.samples * bytes_per_sample;
        for (int ty = 0; ty < p.height; ty += p.tile) {
            for (int tx = 0; tx < p.width; tx += p.tile) {
                std::fill(tile.begin(), tile.end(), 0);
                for (int k = 0; k < p.tile && ty + k < p.height; ++k) {
                    std::vector<std::uint8_t> row(tile_row);
                    fill(row, ty + k, tx, std::min(p.tile, p.width - tx));
                    std::copy(row.begin(), row.end(), tile.begin() + std::ptrdiff_t(k * tile_row));
                }
                if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) return false;
            }
        }
    } else {
        const int rows = p.rows_per_strip > 0 ? p.rows_per_strip : p.height;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows));
        std::vector<std::uint8_t> row(std::size_t(p.width) * p.samples * bytes_per_sample);
        for (int y = 0; y < p.height; ++y) {
            fill(row, y, 0, p.width);
            if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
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

// A TIFF structure built byte by byte in either byte order. Offsets are from
// the start of the file; the header's IFD0 offset is set by `first_directory`.
class tiff_bytes {
  public:
    explicit tiff_bytes(bool big_endian) : big_(big_endian) {
        out_ = {std::uint8_t(big_ ? 'M' : 'I'), std::uint8_t(big_ ? 'M' : 'I')};
        u16(42);
        u32(0);
    }
    bool big_endian() const { return big_; }
    std::uint32_t here() const { return static_cast<std::uint32_t>(out_.size()); }

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint32_t v) {
        if (big_) {
            out_.insert(out_.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        } else {
            out_.insert(out_.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        }
    }
    void u32(std::uint32_t v) {
        if (big_) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    }
    void put32(std::uint32_t at, std::uint32_t v) {
        tiff_bytes scratch(big_);
        scratch.out_.clear();
        scratch.u32(v);
        std::copy(scratch.out_.begin(), scratch.out_.end(), out_.begin() + at);
    }
    // Appends bytes, returning where they start.
    std::uint32_t data(std::span<const std::uint8_t> b) {
        const std::uint32_t at = here();
        out_.insert(out_.end(), b.begin(), b.end());
        if (out_.size() % 2) out_.push_back(0);
        return at;
    }
    std::uint32_t text(const std::string& s) {
        bytes b(s.begin(), s.end());
        b.push_back(0);
        return data(b);
    }
    std::uint32_t rational(std::uint32_t numerator, std::uint32_t denominator) {
        const std::uint32_t at = here();
        u32(numerator);
        u32(denominator);
        return at;
    }

    // One entry; `value` is the raw value field (a SHORT of count 1 in its first half).
    struct entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
    };
    // Appends a directory; answers its offset. `next_link` receives where its
    // next-directory offset stands.
    std::uint32_t directory(const std::vector<entry>& entries, std::uint32_t next = 0,
                            std::uint32_t* next_link = nullptr) {
        const std::uint32_t at = here();
        u16(static_cast<std::uint32_t>(entries.size()));
        for (const entry& e : entries) {
            u16(e.tag);
            u16(e.type);
            u32(e.count);
            if ((e.type == 3 || e.type == 8) && e.count == 1) {
                u16(e.value);
                u16(0);
            } else {
                u32(e.value);
            }
        }
        if (next_link != nullptr) *next_link = here();
        u32(next);
        return at;
    }
    void first_directory(std::uint32_t offset) { put32(4, offset); }

    const bytes& contents() const { return out_; }

  private:
    bool big_;
    bytes out_;
};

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
    tiff_bytes t(l.big_endian);
    const bytes jpeg = camera_thumbnail();
    const std::uint32_t jpeg_at = t.data(jpeg);
    const std::uint32_t make = t.text("Canon");
    const std::uint32_t exposure = t.rational(1, 125);
    const std::uint32_t exif = t.directory({{33434, 5, 1, exposure}, {34855, 3, 1, 400}});
    std::uint32_t ifd1 = 0;
    if (l.second_directory) {
        std::vector<tiff_bytes::entry> entries = {{259, 3, 1, 6}};
        if (l.with_jpeg) {
            entries.push_back({513, 4, 1, jpeg_at});
            entries.push_back({514, 4, 1, static_cast<std::uint32_t>(jpeg.size())});
        }
        ifd1 = t.directory(entries);
    }
    std::vector<tiff_bytes::entry> entries = {{256, 4, 1, 5184}, {257, 4, 1, 3456}, {271, 2, 6, make}};
    if (l.orientation) entries.push_back({274, 3, 1, *l.orientation});
    entries.push_back({34665, 4, 1, exif});
    t.first_directory(t.directory(entries, ifd1));
    return t.contents();
}

}  // namespace pix::test
