// Decoding the rows of a TIFF directory into RGBA 8-bit, top down as stored:
// strips row by row, planar strips and tiles a band at a time (each tile read
// whole into a buffer of the tile's full size, as padded tiles need). Grey,
// RGB with or without alpha (associated alpha un-premultiplied), palette,
// CMYK inks and JPEG-compressed YCbCr; 8 or 16 bits a sample; samples
// contiguous or in planes.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace pix {

// The tags that decide whether and how a directory can be read.
struct tiff_layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t compression = 0;
    std::uint16_t photometric = 0;
    std::uint16_t planar = 0;
    std::uint16_t ink_set = 0;
    bool has_width = false;
    bool has_height = false;
    bool has_bits = false;
    bool has_samples = false;
    bool has_compression = false;
    bool has_photometric = false;
    bool has_planar = false;
};

// The current directory's layout tags (libtiff's defaults where absent).
tiff_layout read_layout(TIFF* tif);

// Whether the rows of a directory of this layout can be decoded.
[[nodiscard]] bool supported(const tiff_layout& layout);

class tiff_rows {
  public:
    // Over the current directory, whose layout is supported; check `ready`.
    tiff_rows(TIFF* tif, const tiff_layout& layout);
    tiff_rows(const tiff_rows&) = delete;
    tiff_rows& operator=(const tiff_rows&) = delete;

    [[nodiscard]] bool ready() const noexcept { return ready_; }

    // Decodes row `y` into `out` (width x 4 bytes: R, G, B, A). Rows are asked
    // for in increasing order; rows skipped between two calls cost no more
    // than the file's layout forces.
    [[nodiscard]] bool read(std::uint32_t y, std::uint8_t* out);

  private:
    enum class alpha_kind { none, plain, associated };

    [[nodiscard]] bool load_band(std::uint32_t y);
    void convert(std::uint32_t row_in_band, std::uint8_t* out) const;
    // 8-bit contiguous grey, RGB and RGB with plain alpha; false for the rest.
    [[nodiscard]] bool convert_common(const std::uint8_t* in, std::uint8_t* out) const;
    std::uint32_t sample(const std::uint8_t* const planes[], std::uint32_t x, int s) const;

    TIFF* tif_;
    tiff_layout layout_;
    bool ready_ = false;
    bool tiled_ = false;
    bool planar_ = false;
    bool by_scanline_ = false;           // contiguous strips: one row at a time
    alpha_kind alpha_ = alpha_kind::none;
    std::uint32_t band_rows_ = 0;        // rows per strip or tile length
    std::uint32_t tile_width_ = 0;
    std::uint32_t band_start_ = UINT32_MAX;
    std::size_t plane_row_bytes_ = 0;    // bytes of one row of one plane (all samples when contiguous)
    std::vector<std::vector<std::uint8_t>> planes_;  // the band, one buffer a plane
    std::vector<std::uint8_t> tile_;     // one whole tile
    std::vector<std::uint8_t> palette_;  // 256 x R, G, B
};

}  // namespace pix
