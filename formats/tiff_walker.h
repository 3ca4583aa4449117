// formats::tiff_walker: the one walk over the directories of a TIFF structure (a TIFF or raw
// file, a JPEG's Exif block, a Photoshop Exif resource). It reads the header and the byte
// order, every directory's 12-byte entries with their value's place and size, follows the
// directory chains, and keeps a read's limits (directories already walked, nesting, entries).
// It knows no tag's meaning: the visitor sees each entry and asks for the sub-directories it
// wants followed, while the entry is read or after its directory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/byte_block.h"
#include "formats/tiff_types.h"
#include "formats/walk_budget.h"

namespace formats {

struct tiff_header {
    bool big_endian = false;
    std::uint32_t first_directory = 0;  // offset from the block's first byte
};

// "II*\0" (little-endian) or "MM\0*" (big-endian) and the offset of the first directory; none
// for fewer than 8 bytes or another mark.
[[nodiscard]] std::optional<tiff_header> read_tiff_header(bytes_view block);

// One directory entry as it stands in the block.
struct tiff_entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t at = 0;          // its 12 bytes, from the block's first byte
    std::uint64_t value_at = 0;    // the value field (at + 8) when the value takes at most 4
                                   // bytes, else the offset the field holds
    std::uint64_t value_size = 0;  // tiff_value_size(type, count); 0 for an unknown type
    [[nodiscard]] bool value_inline() const { return value_size <= 4; }
};

// Why a walk left a directory or chain early.
enum class tiff_fault {
    invalid_offset,    // a directory offset at or past the end of the block
    outside_bounds,    // a directory whose count or entries run past the end of the block
    entry_read_before  // (each_entry_once) an entry already read by another directory
};

// What a walk reports to its reader. `chain` is the number the reader gave the chain the
// directory belongs to (its main chain, its Exif directory, ...).
class tiff_visitor {
  public:
    virtual ~tiff_visitor() = default;
    // A directory of `count` entries starts at `at`.
    virtual void begin_directory(std::uint64_t /*at*/, std::uint16_t /*count*/, int /*chain*/) {}
    // One entry whose 12 bytes lie inside the block. False ends the directory there, as an
    // abandoned one: no end_directory, and its chain ends.
    [[nodiscard]] virtual bool entry(const tiff_entry& e, int chain) = 0;
    // Every entry of the directory was read; sub-directories the reader follows after their
    // directory are walked from here.
    virtual void end_directory(std::uint64_t /*at*/, int /*chain*/) {}
    // A walk left a directory or chain early; `file_offset` is where (the block's file offset
    // plus the offset in the block).
    virtual void fault(tiff_fault /*kind*/, std::uint64_t /*file_offset*/, int /*chain*/) {}
};

struct tiff_walk_options {
    // A directory whose entries run past the block's end: true reads the entries that lie
    // inside (then reports outside_bounds and abandons the directory), false reads none.
    bool partial_directories = true;
    // An entry read before by another directory (directories overlapping in crafted data)
    // ends the directory that meets it, so every entry is read once. Costs one bit per byte
    // of the block.
    bool each_entry_once = false;
};

class tiff_walker {
  public:
    // `block` starts with the byte-order mark; `file_offset` is where it lies in its file (the
    // key of its directories in the budget's visited set, and the place faults report).
    tiff_walker(bytes_view block, bool big_endian, walk_budget& budget, tiff_visitor& visitor,
                std::uint64_t file_offset = 0, tiff_walk_options options = {});

    const byte_block& block() const { return block_; }
    walk_budget& budget() { return budget_; }
    std::uint64_t file_offset() const { return file_offset_; }

    // Walks the chain of directories starting at `at` (0 is none), counting one level of
    // nesting: each directory not walked before, then the one its next-directory field names.
    // May be called again from the visitor for a sub-directory.
    void walk_chain(std::uint64_t at, int chain);

    // Reads one directory alone, without its chain: the offset of the next directory (0 for
    // none), or none when the directory was abandoned or walked before.
    [[nodiscard]] std::optional<std::uint64_t> walk_directory(std::uint64_t at, int chain);

    // The entry's value bytes, cut at the end of the block (empty when it starts past it).
    bytes_view value_bytes(const tiff_entry& e) const {
        return block_.clamped(e.value_at, e.value_size);
    }
    // Whether the entry's whole value lies inside the block.
    [[nodiscard]] bool value_fits(const tiff_entry& e) const {
        return block_.fits(e.value_at, e.value_size);
    }
    // The 32-bit number at the start of the value field (an offset, for pointer entries).
    std::uint32_t value_field(const tiff_entry& e) const { return *block_.u32(e.at + 8); }

  private:
    byte_block block_;
    walk_budget& budget_;
    tiff_visitor& visitor_;
    std::uint64_t file_offset_;
    tiff_walk_options options_;
    std::vector<bool> entry_read_;
};

}  // namespace formats
