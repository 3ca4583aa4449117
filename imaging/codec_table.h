// The codecs in one table: for each kind of image file its reader, info and orientation
// readers and its writers. A file's codec is found once, from its kind (image_formats.h),
// and the facade and the export call through the row it finds.
#pragma once

#include <string>

#include "imaging/image_formats.h"
#include "imaging/image_options.h"

namespace pix {

struct codec {
    image_format format;
    bool (*read)(const std::string& path, read_image_options& options);
    bool (*read_info)(const std::string& path, image_info& info);
    bool (*read_orientation)(const std::string& path, unsigned& orientation);
    // Null where the format keeps no orientation that can be rewritten in place.
    bool (*write_orientation)(const std::string& path, int orientation);
    // Null where files of the kind are never written (raw).
    bool (*write)(const std::string& path, const write_image_options& options);
};

// The row of a kind of file; nullptr for image_format::none.
const codec* codec_for(image_format format);

// The row for the path's kind (the tests in the order PNG, JPEG, TIFF, raw); nullptr when no
// codec claims the path.
const codec* find_codec(const std::string& path);

}  // namespace pix
