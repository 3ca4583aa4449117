// Writing TIFF files and rewriting the orientation tag in place.
#include <vector>

#include "imaging/icc.h"
#include "imaging/tiff/tiff_codec.h"
#include "imaging/tiff/tiff_file.h"

namespace pix {

namespace {

// Pixel types whose bytes agree with their channels and bits; others are refused.
bool writable(pixel_type type) {
    // This list is the gate `write_tiff` checks before it creates or truncates any file.
    switch (type) {
        case pixel_grey8:
        case pixel_rgb8:
        case pixel_rgba8:
        case pixel_rgbx8:
        case pixel_rgbx8_b:
        case pixel_grey16:
        case pixel_rgb16: return true;
        default: return false;
    }
}

}  // namespace

bool write_tiff_orientation(const std::string& path, int orientation) {
    // An orientation outside 1..8 is written as 1.
    const auto value = static_cast<std::uint16_t>(orientation >= 1 && orientation <= 8 ? orientation : 1);
    tiff_file file(path, osb::open_mode::update);
    if (!file.is_open()) return false;
    // The tag is changed in the current (first) directory, and the directory is then written out
    // anew. The file is opened in place, so the pixel data stays untouched.
    if (!TIFFSetField(file.get(), TIFFTAG_ORIENTATION, value) || !TIFFRewriteDirectory(file.get()))
        return false;
    // The result also depends on the close, so an error while flushing the rewritten directory
    // turns into false.
    return file.close();
}

bool write_tiff(const std::string& path, const write_image_options& options) {
    const bitmap& source = options.source;
    // Refusing here, before the open, leaves an existing file at `path` untruncated.
    if (source.empty() || !writable(source.type())) return false;
    tiff_file file(path, osb::open_mode::write);
    if (!file.is_open()) return false;
    TIFF* tif = file.get();

    const pixel_type type = source.type();
    const bool grey = type == pixel_grey8 || type == pixel_grey16;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(source.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(source.height()));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Grey types are written min-is-black, and everything else as RGB.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits_per_sample(type)));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(source.channels()));
    if (source.channels() == 4) {
        // The fourth sample: alpha for RGBA, an unused byte for the RGB-plus-a-byte layouts.
        const std::uint16_t extra = type == pixel_rgba8 ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_UNSPECIFIED;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // RowsPerStrip equals the height, so the whole image is strip 0 and is written by the single
    // call below.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(source.height()));
    // Density unit 1 maps to inches and 2 to centimetres; any other value writes no unit.
    const std::uint16_t unit = options.density_unit == 1   ? RESUNIT_INCH
                               : options.density_unit == 2 ? RESUNIT_CENTIMETER
                                                           : RESUNIT_NONE;
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    // The same density goes to both axes. It is written for any nonzero unit, including values
    // that fell through to no unit above.
    if (options.density_unit != 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(options.density));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(options.density));
    }
    if (options.embed_icc && options.profile != nullptr) {
        std::vector<std::uint8_t> profile = serialise_profile(options.profile);
        if (!profile.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                         profile.data());
    }
    // A negative return means libtiff could not encode or write the strip. The function then
    // returns false without reaching `close`.
    if (TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(source.pixels()),
                              static_cast<tmsize_t>(source.total_bytes())) < 0)
        return false;
    return file.close();
}

}  // namespace pix
