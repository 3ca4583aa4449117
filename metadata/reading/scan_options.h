// meta::scan_options: which parts of a file one metadata read scans, and the state that the
// walks over its blocks carry down (byte order, IPTC digest, a saved packet, and the guards
// that keep a crafted file from looping or nesting without end).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/walk_budget.h"

namespace meta {

// Packet bytes kept for a later scan (saved_packet.h): bytes read from a file at an offset,
// and the packet to scan with its two file offsets (its length is the packet's size).
struct saved_packet {
    std::vector<std::uint8_t> file_bytes;
    std::vector<std::uint8_t> packet;
    std::uint64_t file_offset = 0;
    std::uint64_t second_offset = 0;
};

struct scan_options {
    bool sidecar = false;  // read the XMP sidecar file first
    bool exif = false;     // Exif blocks and the Exif sub-directory
    bool xmp = false;      // embedded XMP packets
    bool gps = false;      // the GPS sub-directory
    bool iptc = false;     // IPTC IIM blocks

    bool big_endian = false;  // byte order of the TIFF block being walked

    bool has_iptc_digest = false;  // Photoshop resource 1061, when 16 bytes long
    std::array<std::uint8_t, 16> iptc_digest{};

    saved_packet saved;  // released when a whole-file scan starts

    // The limits of this read over all its blocks (directories already walked, nesting,
    // entries, and the bytes that may still be copied into values or handed to the walks of
    // embedded blocks).
    formats::walk_budget budget;
};

// Deepest nesting of blocks and sub-directories that a walk follows, and most directories
// walked in one read (the format core's limits).
inline constexpr int max_scan_nesting = formats::walk_limits{}.max_nesting;
inline constexpr std::size_t max_scan_directories = formats::walk_limits{}.max_directories;

// Called by a block walk once its nesting is counted: the outermost walk of a read sets the
// allowance from its block's size.
inline void start_byte_allowance(scan_options& options, std::uint64_t block_size) {
    options.budget.start_bytes(block_size);
}

// Takes `wanted` bytes from the allowance: true when they were left.
[[nodiscard]] inline bool take_bytes(scan_options& options, std::uint64_t wanted) {
    return options.budget.take_bytes(wanted);
}

// Counts one level of nesting for the lifetime of the guard; `allowed()` is false when the
// limit is passed, and the walk then leaves the block alone.
class nesting_guard {
  public:
    explicit nesting_guard(scan_options& options) : nesting_(options.budget) {}
    [[nodiscard]] bool allowed() const { return nesting_.allowed(); }

  private:
    formats::walk_budget::nesting nesting_;
};

}  // namespace meta
