// TIFF rows to RGBA 8-bit through libtiff's decoders (strips, scanlines and
// whole tiles), with the sample conversions done here.
#include "imaging/tiff/tiff_rows.h"

#include <algorithm>
#include <cstring>

#include "imaging/bitmap.h"
#include "imaging/convert.h"

namespace pix {

// Width and height are read without defaults, so their has_ flags are false when the tag is
// absent. The other tags fall back to libtiff's defaults where it has one, and their flags record
// whether a value came back at all.
tiff_layout read_layout(TIFF* tif) {
    tiff_layout l;
    l.has_width = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) != 0;
    l.has_height = TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) != 0;
    l.has_bits = TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits) != 0;
    l.has_samples = TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples) != 0;
    l.has_compression = TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression) != 0;
    l.has_photometric = TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
    l.has_planar = TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar) != 0;
    // When the library gives no ink set, CMYK is assumed, so a separated four-sample directory
    // without the tag still passes `supported`.
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.ink_set)) l.ink_set = INKSET_CMYK;
    return l;
}

// Only the shown combinations pass. Bits must be 8 or 16, samples 1, 3 or 4, and the compression
// must be none, LZW, JPEG or Deflate. The photometric rules then narrow this further; has_planar
// is never consulted.
bool supported(const tiff_layout& l) {
    if (!l.has_width || !l.has_height || !l.has_bits || !l.has_samples || !l.has_compression ||
        !l.has_photometric)
        return false;
    if (l.width == 0 || l.height == 0) return false;
    if (l.bits != 8 && l.bits != 16) return false;
    if (l.samples != 1 && l.samples != 3 && l.samples != 4) return false;
    if (l.planar != PLANARCONFIG_CONTIG && l.planar != PLANARCONFIG_SEPARATE) return false;
    switch (l.compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_JPEG:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: break;
        default: return false;
    }
    switch (l.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: return true;
        case PHOTOMETRIC_RGB: return l.samples >= 3;
        // Palette images must be 8-bit with one sample, so an index never exceeds 255 and stays
        // inside the 256-entry palette_ built in the constructor.
        case PHOTOMETRIC_PALETTE: return l.bits == 8 && l.samples == 1;
        case PHOTOMETRIC_YCBCR:
            // YCbCr is accepted only where the JPEG codec can be asked to deliver RGB, which the
            // constructor does before anything is read.
            return l.compression == COMPRESSION_JPEG && l.samples == 3 &&
                   l.planar == PLANARCONFIG_CONTIG;
        case PHOTOMETRIC_SEPARATED: return l.samples == 4 && l.ink_set == INKSET_CMYK;
        default: return false;
    }
}

// Every early return leaves ready_ false, and `read` then refuses every row. The buffers are sized
// here once, against max_buffer_bytes, before any pixel is decoded.
tiff_rows::tiff_rows(TIFF* tif, const tiff_layout& layout) : tif_(tif), layout_(layout) {
    if (!supported(layout)) return;
    const tiff_layout& l = layout_;
    // JPEG-compressed YCbCr comes out of the library as RGB.
    if (l.photometric == PHOTOMETRIC_YCBCR &&
        !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        return;
    // Four RGB samples mean the fourth is alpha. It is treated as associated only when the first
    // extra sample says so; every other kind, or a missing tag, counts as plain.
    if (l.photometric == PHOTOMETRIC_RGB && l.samples == 4) {
        std::uint16_t count = 0;
        const std::uint16_t* kinds = nullptr;
        const bool associated = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) &&
                                count >= 1 && kinds != nullptr &&
                                kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        alpha_ = associated ? alpha_kind::associated : alpha_kind::plain;
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr ||
            green == nullptr || blue == nullptr)
            return;
        // Some writers store 8-bit entries in the 16-bit map: take them as they are.
        bool eight_bit = true;
        // An 8-bit palette has 2^8 = 256 entries per channel. If any entry exceeds 255, the map is
        // taken as 16-bit and the high byte is kept (0x8000 >> 8 = 128); otherwise entries are
        // used unshifted.
        for (int i = 0; i < 256; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
        const int shift = eight_bit ? 0 : 8;
        palette_.resize(256 * 3);
        for (std::size_t i = 0; i < 256; ++i) {
            palette_[3 * i] = static_cast<std::uint8_t>(red[i] >> shift);
            palette_[3 * i + 1] = static_cast<std::uint8_t>(green[i] >> shift);
            palette_[3 * i + 2] = static_cast<std::uint8_t>(blue[i] >> shift);
        }
    }

    tiled_ = TIFFIsTiled(tif) != 0;
    // A single-sample directory stored as separate planes has the same bytes as a contiguous one,
    // so it takes the contiguous path.
    planar_ = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    const std::uint64_t samples_in_plane = planar_ ? 1 : l.samples;
    const std::uint64_t pixel_bytes = samples_in_plane * (l.bits / 8);
    // For example, 16-bit RGB 1000 wide gives 6 bytes a pixel and 6000 bytes a row when
    // contiguous. Stored in planes, it gives 2 bytes and 2000 bytes for each plane.
    const std::uint64_t row_bytes = std::uint64_t{l.width} * pixel_bytes;
    const auto limit = static_cast<std::uint64_t>(max_buffer_bytes);
    std::uint64_t band_bytes = 0;
    if (tiled_) {
        std::uint32_t tile_length = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width_) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length) || tile_width_ == 0 ||
            tile_length == 0)
            return;
        const std::uint64_t tile_bytes = static_cast<std::uint64_t>(TIFFTileSize64(tif));
        // The tile must hold at least tile width x tile length x pixel bytes. Otherwise the row
        // copies in `load_band` would read past the tile buffer.
        if (tile_bytes == 0 || tile_bytes > limit ||
            tile_bytes < std::uint64_t{tile_width_} * tile_length * pixel_bytes)
            return;
        // A tile taller than the image is capped to the image height. Tile length and height are
        // both nonzero here, so band_rows_ is at least 1.
        band_rows_ = std::min(tile_length, l.height);
        tile_.resize(static_cast<std::size_t>(tile_bytes));
    } else {
        std::uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        // Contiguous strips are decoded one scanline at a time into a single row buffer. Planar
        // strips are read a whole strip per plane.
        by_scanline_ = !planar_;
        // The strip height is clamped to 1..height. A missing or huge RowsPerStrip becomes the
        // image height, so the band buffer never exceeds the image.
        band_rows_ = by_scanline_ ? 1 : std::clamp<std::uint32_t>(rows_per_strip, 1, l.height);
        if (by_scanline_) {
            const std::uint64_t scanline = static_cast<std::uint64_t>(TIFFScanlineSize64(tif));
            if (scanline < row_bytes) return;
            band_bytes = scanline;
        }
    }
    if (band_bytes == 0) band_bytes = row_bytes * band_rows_;
    // The division catches a wrapped multiplication: a band_bytes that overflowed comes out
    // smaller than row_bytes x band_rows_. band_rows_ is at least 1 here, so the division is
    // defined.
    if (row_bytes == 0 || row_bytes > limit || band_bytes / band_rows_ < row_bytes ||
        band_bytes > limit)
        return;
    plane_row_bytes_ = static_cast<std::size_t>(row_bytes);
    // There is one band buffer per sample when planar (3 or 4), which fits the four plane pointers
    // in `convert`.
    planes_.resize(planar_ ? l.samples : 1);
    for (auto& plane : planes_) plane.resize(static_cast<std::size_t>(band_bytes));
    ready_ = true;
}

bool tiff_rows::load_band(std::uint32_t y) {
    // The band is the aligned group of rows holding y. With 16-row strips, y = 37 gives start 32,
    // and a repeat request inside rows 32..47 decodes nothing.
    const std::uint32_t start = y / band_rows_ * band_rows_;
    if (start == band_start_) return true;
    // The band is marked empty before decoding, so a failed read never leaves a half-filled buffer
    // that looks loaded.
    band_start_ = UINT32_MAX;
    if (by_scanline_) {
        // Scanline reads go through libtiff's sequential decoder, which is why rows must be
        // requested in increasing order.
        if (TIFFReadScanline(tif_, planes_[0].data(), y, 0) < 0) return false;
        band_start_ = y;
        return true;
    }
    // The last band may be short. Height 100 with 16-row bands gives start 96 and 4 rows.
    const std::uint32_t rows = std::min(band_rows_, layout_.height - start);
    for (std::size_t p = 0; p < planes_.size(); ++p) {
        std::uint8_t* band = planes_[p].data();
        const auto plane = static_cast<std::uint16_t>(p);
        if (!tiled_) {
            const auto wanted = static_cast<tmsize_t>(std::size_t{rows} * plane_row_bytes_);
            // A strip that decodes to fewer bytes than the band's rows need counts as a failure
            // rather than leaving stale bytes.
            if (TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, start, plane), band, wanted) <
                wanted)
                return false;
            continue;
        }
        // Whole tiles into a buffer of the tile's full size, then their
        // visible part into the band.
        const std::size_t pixel_bytes = plane_row_bytes_ / layout_.width;
        const std::size_t tile_row_bytes = std::size_t{tile_width_} * pixel_bytes;
        for (std::uint32_t x = 0; x < layout_.width; x += tile_width_) {
            if (TIFFReadTile(tif_, tile_.data(), x, start, 0, plane) < 0) return false;
            // The rightmost tile is clipped to the image. Width 1000 with 256-wide tiles gives x =
            // 768 and 232 visible pixels; only `rows` rows are copied, which drops padding below
            // the image.
            const std::size_t visible = std::min(tile_width_, layout_.width - x) * pixel_bytes;
            for (std::uint32_t k = 0; k < rows; ++k)
                std::memcpy(band + k * plane_row_bytes_ + x * pixel_bytes,
                            tile_.data() + k * tile_row_bytes, visible);
        }
    }
    band_start_ = start;
    return true;
}

// Contiguous samples interleave as x x samples + s; planar ones sit at x in plane s. 16-bit values
// are copied out with memcpy so that unaligned band offsets are never read as uint16.
std::uint32_t tiff_rows::sample(const std::uint8_t* const planes[], std::uint32_t x, int s) const {
    const std::uint8_t* base = planar_ ? planes[s] : planes[0];
    const std::size_t index = planar_ ? x : std::size_t{x} * layout_.samples + std::size_t(s);
    if (layout_.bits == 8) return base[index];
    std::uint16_t v;
    std::memcpy(&v, base + 2 * index, 2);
    return v;
}

bool tiff_rows::convert_common(const std::uint8_t* in, std::uint8_t* out) const {
    if (layout_.bits != 8 || planar_) return false;
    const std::uint32_t width = layout_.width;
    const bool colour =
        layout_.photometric == PHOTOMETRIC_RGB || layout_.photometric == PHOTOMETRIC_YCBCR;
    if (layout_.photometric == PHOTOMETRIC_MINISBLACK && layout_.samples == 1) {
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            out[0] = out[1] = out[2] = in[x];
            out[3] = 255;
        }
        return true;
    }
    if (colour && layout_.samples == 3) {
        for (std::uint32_t x = 0; x < width; ++x, out += 4, in += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
        return true;
    }
    // With plain alpha, 8-bit contiguous RGBA bytes already match the output order and are copied
    // whole. YCbCr never reaches this branch, because `supported` allows it only with 3 samples.
    if (colour && layout_.samples == 4 && alpha_ == alpha_kind::plain) {
        std::memcpy(out, in, std::size_t{width} * 4);
        return true;
    }
    return false;
}

void tiff_rows::convert(std::uint32_t row_in_band, std::uint8_t* out) const {
    const std::uint8_t* planes[4] = {};
    for (std::size_t p = 0; p < planes_.size(); ++p)
        planes[p] = planes_[p].data() + row_in_band * plane_row_bytes_;
    const std::uint32_t width = layout_.width;
    if (convert_common(planes[0], out)) return;
    // 16-bit samples keep their high byte (shift 8), and top is the full-scale value used for
    // opaque and un-premultiplied results.
    const int shift = layout_.bits == 16 ? 8 : 0;
    const std::uint32_t top = layout_.bits == 16 ? 65535 : 255;
    switch (layout_.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: {
            const bool white_is_zero = layout_.photometric == PHOTOMETRIC_MINISWHITE;
            for (std::uint32_t x = 0; x < width; ++x, out += 4) {
                auto g = static_cast<std::uint8_t>(sample(planes, x, 0) >> shift);
                // In min-is-white data 0 means white, so a stored 0 becomes 255.
                if (white_is_zero) g = static_cast<std::uint8_t>(255 - g);
                out[0] = out[1] = out[2] = g;
                out[3] = 255;
            }
            return;
        }
        case PHOTOMETRIC_PALETTE:
            for (std::uint32_t x = 0; x < width; ++x, out += 4) {
                std::memcpy(out, palette_.data() + 3 * sample(planes, x, 0), 3);
                out[3] = 255;
            }
            return;
        case PHOTOMETRIC_SEPARATED: {
            std::uint8_t* const first = out;
            for (std::uint32_t x = 0; x < width; ++x, out += 4)
                for (int s = 0; s < 4; ++s)
                    out[s] = static_cast<std::uint8_t>(sample(planes, x, s) >> shift);
            // Packed R, G, B at the front, then spread out to R, G, B, A from the back.
            cmyk_to_rgb(first, first, width, false);
            // The walk goes backwards because each 3-byte source lies at or before its 4-byte
            // target. Writing alpha first and then channels 2, 1, 0 reads each source byte before
            // anything overwrites it.
            for (std::uint32_t x = width; x-- > 0;) {
                std::uint8_t* to = first + 4 * std::size_t{x};
                const std::uint8_t* from = first + 3 * std::size_t{x};
                to[3] = 255;
                to[2] = from[2];
                to[1] = from[1];
                to[0] = from[0];
            }
            return;
        }
        default: break;  // RGB, and YCbCr delivered as RGB
    }
    // The remaining cases are 16-bit or planar grey-free colour, and associated alpha. Each pixel
    // is assembled sample by sample here.
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        std::uint32_t c[3] = {sample(planes, x, 0), sample(planes, x, 1), sample(planes, x, 2)};
        std::uint32_t a = top;
        // Un-premultiplying rounds and caps at top. In 8-bit, v = 64 and a = 128 give (64 x 255 +
        // 64) / 128 = 128. a = 0 leaves the colours alone, which avoids a division by zero. In
        // 16-bit, v x top + a / 2 still fits in 32 bits.
        if (alpha_ != alpha_kind::none) a = sample(planes, x, 3);
        // Associated alpha: the colours were multiplied by it; bring them back.
        if (alpha_ == alpha_kind::associated && a != 0 && a != top)
            for (std::uint32_t& v : c) v = std::min(top, (v * top + a / 2) / a);
        out[0] = static_cast<std::uint8_t>(c[0] >> shift);
        out[1] = static_cast<std::uint8_t>(c[1] >> shift);
        out[2] = static_cast<std::uint8_t>(c[2] >> shift);
        out[3] = static_cast<std::uint8_t>(a >> shift);
    }
}

bool tiff_rows::read(std::uint32_t y, std::uint8_t* out) {
    if (!ready_ || y >= layout_.height || !load_band(y)) return false;
    // A scanline band holds only row y at offset 0. Other bands are indexed from their first row.
    convert(by_scanline_ ? 0 : y - band_start_, out);
    return true;
}

}  // namespace pix
