// Saving an XMP packet in a read's options and scanning it later: bytes read from a file at
// an offset, a copy of given packet bytes, and the packet scan of that copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/byte_block.h"
#include "metadata/reading/scan_options.h"
#include "metadata/tag.h"

namespace meta {

// Replaces the saved file bytes with `length` bytes of the file at `offset`. A range that
// runs past the file's end, or a file that cannot be opened or read, leaves them empty,
// prints why and gives false.
[[nodiscard]] bool read_saved_bytes(scan_options& options, const std::string& path,
                                    std::uint64_t offset, std::uint64_t length);

// Replaces the saved packet with a copy of `packet` and its two file offsets.
void save_packet(scan_options& options, bytes_view packet, std::uint64_t file_offset,
                 std::uint64_t second_offset);

// The packet scan (xmp_scan.h) of the saved packet with its offsets and `label`; nothing
// when no packet is saved. A packet the toolkit cannot parse prints its error and adds only
// the tags made before it.
void scan_saved_packet(scan_options& options, std::string_view label, tag_list& tags);

// Drops the saved packet and its offsets, giving back its memory (a whole-file scan does this
// when it starts); the saved file bytes stay.
void release_saved_packet(scan_options& options);

}  // namespace meta
