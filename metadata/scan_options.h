// meta::scan_options: which parts of a file one metadata read scans, and the state that the
// walks over its blocks carry down (byte order, IPTC digest, and the guards that keep a
// crafted file from looping or nesting without end).
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>

namespace meta {

struct scan_options {
    bool sidecar = false;  // read the XMP sidecar file first
    bool exif = false;     // Exif blocks and the Exif sub-directory
    bool xmp = false;      // embedded XMP packets
    bool gps = false;      // the GPS sub-directory
    bool iptc = false;     // IPTC IIM blocks

    bool big_endian = false;  // byte order of the TIFF block being walked

    bool has_iptc_digest = false;  // Photoshop resource 1061, when 16 bytes long
    std::array<std::uint8_t, 16> iptc_digest{};

    // Guards: directories already walked in this read (by file offset), the nesting of the
    // blocks and sub-directories being walked, how many directory entries may still become
    // tags, and how many bytes may still be copied into values or handed to the walks of
    // embedded blocks (set by the outermost block walk, see start_byte_allowance).
    std::unordered_set<std::uint64_t> visited_directories;
    int nesting = 0;
    std::uint64_t entries_left = 1u << 16;
    std::uint64_t bytes_left = 0;
};

// Deepest nesting of blocks and sub-directories that a walk follows (a real file needs
// about five: TIFF, Photoshop resources, their Exif block, its Exif and interoperability
// directories).
inline constexpr int max_scan_nesting = 16;
// Most directories walked in one read.
inline constexpr std::size_t max_scan_directories = 4096;

// How many times over the bytes of an outermost block may be copied into tag values or handed
// to the walks of embedded blocks. A sound file takes each byte once, or twice where a block
// lies inside another (the Exif resource inside Photoshop resources); entries and directories
// that share their data, as crafted files do, would otherwise take the same bytes again and
// again.
inline constexpr std::uint64_t max_byte_reuse = 4;

// Called by a block walk once its nesting is counted: the outermost walk of a read sets the
// allowance from its block's size.
inline void start_byte_allowance(scan_options& options, std::uint64_t block_size) {
    if (options.nesting == 1)
        options.bytes_left = block_size > UINT64_MAX / max_byte_reuse ? UINT64_MAX
                                                                        : block_size * max_byte_reuse;
}

// Takes `wanted` bytes from the allowance: true when they were left.
inline bool take_bytes(scan_options& options, std::uint64_t wanted) {
    if (wanted > options.bytes_left) return false;
    options.bytes_left -= wanted;
    return true;
}

// Counts one level of nesting for the lifetime of the guard; `allowed()` is false when the
// limit is passed, and the walk then leaves the block alone.
class nesting_guard {
  public:
    explicit nesting_guard(scan_options& options) : options_(options) { ++options_.nesting; }
    ~nesting_guard() { --options_.nesting; }
    nesting_guard(const nesting_guard&) = delete;
    nesting_guard& operator=(const nesting_guard&) = delete;
    bool allowed() const { return options_.nesting <= max_scan_nesting; }

  private:
    scan_options& options_;
};

}  // namespace meta
