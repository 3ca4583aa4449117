// The marker segments at the head of a JPEG file, as the metadata writer sees them: where
// each segment lies, which of them hold the blocks the writer rebuilds (Exif, standard XMP,
// Photoshop resources), and where the rest of the file (from the start of scan on) begins.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "metadata/byte_block.h"

namespace meta {

enum class jpeg_role { other, exif, xmp, extended_xmp, photoshop };

struct jpeg_segment {
    std::uint64_t at = 0;    // offset of its FF marker byte
    std::uint64_t size = 0;  // marker, length and payload
    std::uint8_t marker = 0;
    jpeg_role role = jpeg_role::other;
    bytes_view block;  // for the writer's roles: the payload after its signature
};

struct jpeg_layout {
    // Every marker segment between the start marker and the start of scan (or the first
    // byte that does not begin a segment), in file order. Bytes between segments (fill
    // bytes) are not segments; they are kept with the file.
    std::vector<jpeg_segment> segments;
    std::uint64_t body_at = 2;  // the first byte after the last segment walked
};

// Walks the segments from offset 2. Empty when the file does not start with FF D8 FF or a
// segment's length runs past the end of the file.
std::optional<jpeg_layout> read_jpeg_layout(bytes_view file);

inline constexpr std::uint8_t exif_segment_signature[] = {'E', 'x', 'i', 'f', 0, 0};
inline constexpr std::uint8_t photoshop_segment_signature[] = {'P', 'h', 'o', 't', 'o', 's', 'h',
                                                               'o', 'p', ' ', '3', '.', '0', 0};

}  // namespace meta
