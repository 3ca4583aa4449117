// The marker segments at the head of a JPEG file, as the metadata writer sees them: where
// each segment lies, which of them hold the blocks the writer rebuilds (Exif, standard XMP,
// Photoshop resources), where the rest of the file (from the start of scan on) begins, and the
// AFCP trailer at its end, whose absolute offsets move when the segments before it change size.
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
[[nodiscard]] std::optional<jpeg_layout> read_jpeg_layout(bytes_view file);

// An AFCP trailer (AXS File Concatenation Protocol) that ends a file: a 12-byte header ("AXS!"
// for big-endian numbers or "AXS*" for little-endian ones, a version, an entry count and a
// checksum), entries of a 4-byte name, a 32-bit size and the 32-bit absolute offset of the
// value, the values, and a 12-byte end record (the header's 4 bytes, the header's absolute
// offset, a checksum).
struct afcp_trailer {
    std::uint64_t at = 0;  // its header's offset
    bool big_endian = true;
    std::vector<std::uint64_t> offset_fields;  // where its absolute offsets lie, in the file
};

// The AFCP trailer that ends the file after `from`, when its end record leads to its header
// and its entries lie between the two; empty otherwise (a trailer whose offsets are already
// wrong is left to the readers that search for it).
[[nodiscard]] std::optional<afcp_trailer> find_afcp_trailer(bytes_view file, std::uint64_t from);

// The trailer's bytes with every absolute offset that points at or after `from` moved by
// `shift`, as when everything from `from` on moves by that much; empty when an offset would
// leave the 32-bit range.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> shifted_afcp_trailer(
    bytes_view file, const afcp_trailer& trailer, std::uint64_t from, std::int64_t shift);

}  // namespace meta
