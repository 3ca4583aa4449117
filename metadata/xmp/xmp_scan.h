// XMP packet reading: every property of a packet becomes a tag of group "xmp" keyed by its
// path, and the packet of a JPEG file's XMP segment can be taken through libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/byte_block.h"
#include "metadata/reading/file_head.h"
#include "metadata/tag.h"
#include "metadata/xmp/xmp_namespaces.h"

namespace meta {

// Prints "XMP from <label>, file offset 0x.., size .." and appends one tag per property the
// toolkit visits (arrays and structures with an empty value, then their items and fields,
// qualifiers as "/?" paths), in the toolkit's order. A packet the toolkit cannot parse
// prints "## Caught XMP error" with the toolkit's id and text and gives false; tags made
// before stay. The toolkit's lock is held (and the toolkit started, at its first use in the
// process) around the parse and walk only.
[[nodiscard]] bool scan_xmp_packet(bytes_view packet, std::uint64_t file_offset,
                                   std::uint64_t second_offset, std::string_view label,
                                   tag_list& tags);

// The packet of the last APP1 segment of a JPEG file that holds one (segments of at least
// 50 bytes starting with the signature and a NUL), read through libjpeg's header pass. False
// when the file cannot be opened or libjpeg fails; true with an empty packet when there is
// none.
[[nodiscard]] bool read_jpeg_xmp(const std::string& path, std::vector<std::uint8_t>& packet);

// What libjpeg's header pass over a JPEG file's head gives: the packet as above, the image's
// size from its frame header and the Orientation of its first Exif segment, as the JPEG
// decoder takes it (all 0 when the pass failed or the file has none).
struct jpeg_header_xmp {
    std::vector<std::uint8_t> packet;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned orientation = 0;
};

// The file opened for that pass; an empty head, and "can't open <path>" on standard error,
// when it cannot be opened.
file_head open_jpeg_head(const std::string& path);
// The message of that failure.
void report_jpeg_open_failure(const std::string& path);

// The same pass over a head whose file is open: reads from the head's bytes, and on from
// the file where libjpeg wants more.
[[nodiscard]] bool read_jpeg_xmp(file_head& head, jpeg_header_xmp& out);

// Prints the toolkit's error report: "## Caught XMP error" and "   #<id> : <text>".
void print_xmp_error(long id, std::string_view message);

}  // namespace meta
