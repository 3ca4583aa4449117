// The walk over a block of Photoshop image resources ("8BIM" resources: a JPEG's
// "Photoshop 3.0" segment, TIFF tag 34377, a PSD file's image-resources section): hands its
// Exif resources to the TIFF walk, its IPTC IIM data to the IIM walk and its XMP packet to
// the packet scan, as the read's options ask.
#pragma once

#include <cstdint>

#include "metadata/byte_block.h"
#include "metadata/reading/scan_options.h"
#include "metadata/tag.h"

namespace meta {

void scan_photoshop_resources(scan_options& options, bytes_view block, std::uint64_t file_offset,
                              tag_list& tags);

}  // namespace meta
