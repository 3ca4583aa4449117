// Exporting a developed photo: read an image file, cut it to the crop of its
// develop settings turned by the straightening angle, fit it into a box, apply
// the settings' colour adjustments and write it as JPEG, PNG or TIFF.
#pragma once

#include <string>

#include "imaging/bitmap.h"
#include "imaging/box_geometry.h"
#include "imaging/develop/develop_settings.h"
#include "imaging/image_options.h"

namespace pix {

// Develops the bitmap in place by the settings' RGB and HSL filters (the
// unsharp mask with radius 0.5), from a source of the given colour temperature.
void apply_develop_filters(const develop_settings& settings, bitmap& image, double temperature);

struct export_options {
    int fast = 0;       // an embedded preview is good enough (raw files)
    int box_width = 0;  // the box the image is fitted into
    int box_height = 0;
    box_options box;
    bool sixteen_bit = false;  // RGB 16-bit throughout (TIFF and PNG keep it)
    int density_unit = 1;      // 1 dots per inch, 2 dots per centimetre, else none
    int density = 72;
    bool embed_icc = false;
    icc_profile profile = nullptr;  // embedded with embed_icc
    float quality = 80.0f;          // JPEG quality
};

// Reads `source` at full size, upright, cuts it to the settings' crop (fractions
// of the image, turned by the crop angle about the image's centre; none when the
// crop's width times height is 0 or any crop value is not finite; the rectangle
// held inside the image), fits it into the box, develops it, and writes it to
// `destination` in the format its extension names (JPEG, PNG or TIFF). The file
// is written under a temporary name in the destination's folder and takes the
// destination's place only when complete: a failed export leaves an existing
// destination as it was and no partial file. The source itself, by any path
// (a link to it, another name of it), is never written. False, with the reason
// in the log, when nothing was read or nothing was written.
[[nodiscard]] bool export_image(const std::string& source, const std::string& destination,
                                const export_options& options, const develop_settings& settings);

}  // namespace pix
