// The records that travel through every codec: what a reader is asked for and
// hands back (`pix::read_image_options`), what a writer is given
// (`pix::write_image_options`) and what an info reader reports (`image_info`).
#pragma once

#include <string>

#include "imaging/bitmap.h"

namespace pix {

// An ICC profile handle of Little CMS 2 (a cmsHPROFILE); borrowed, never freed here.
using icc_profile = void*;

struct read_image_options {
    int fast = 0;    // 1: an embedded preview is good enough
    int size = 512;  // wanted size in pixels, compared with the height; 0: full size
    int wanted_pixel_type = pixel_rgba8;  // a wish only: callers convert the result themselves
    bool read_icc = false;                // look for an embedded ICC profile
    bool apply_orientation = true;        // turn the image upright
    bitmap result;                        // laid out by the codec; empty when nothing was decoded
    unsigned orientation = 1;             // out: the Exif orientation found (0: the file has none)
    double temperature = 5000.0;          // out: colour temperature
};

struct write_image_options {
    bitmap source;          // the pixels to write, usually bitmap::view_of(caller's)
    int compression = 0;    // PNG: 2 selects zlib level 9
    float quality = 80.0f;  // JPEG quality, truncated to an integer
    int density_unit = 1;   // 1 dots per inch, 2 dots per centimetre, else no unit
    int density = 72;
    bool embed_icc = false;
    icc_profile profile = nullptr;  // the profile to embed
};

// What read_image_info reports about an image file without decoding it.
struct image_info {
    std::string file_name;    // the path's last component
    std::string folder_name;  // the component before it
    int width = -1;           // displayed size (swapped for orientations 5 to 8)
    int height = -1;
    int pixel_type = 0;
    unsigned orientation = 1;  // Exif orientation
    double temperature = 5000.0;
};

}  // namespace pix
