/*
 * Reads a TIFF header and walks directory chains. walk_chain counts one nesting level, then
 * follows next-directory offsets until one is 0 or walk_directory gives none. walk_directory
 * checks the offset and asks the shared budget whether the directory is new, keyed by its file
 * offset. It then hands each entry to the visitor between begin_directory and end_directory.
 * Finally it returns the 4-byte next offset that follows the last entry.
 */
#include "formats/tiff_walker.h"

namespace formats {

namespace {
// Tag 2 bytes, type 2, count 4, then a 4-byte value or offset field.
constexpr std::uint64_t entry_size = 12;
}

std::optional<tiff_header> read_tiff_header(bytes_view block) {
    if (block.size() < 8) return std::nullopt;
    tiff_header header;
    if (block[0] == 'I' && block[1] == 'I' && block[2] == '*' && block[3] == 0)
        header.big_endian = false;
    else if (block[0] == 'M' && block[1] == 'M' && block[2] == 0 && block[3] == '*')
        header.big_endian = true;
    else
        return std::nullopt;
    // The size check above guarantees offset 4 to 7 exists, so the dereference cannot fail.
    header.first_directory = *byte_block(block, header.big_endian).u32(4);
    return header;
}

tiff_walker::tiff_walker(bytes_view block, bool big_endian, walk_budget& budget,
                         tiff_visitor& visitor, std::uint64_t file_offset,
                         tiff_walk_options options)
    : block_(block, big_endian),
      budget_(budget),
      visitor_(visitor),
      file_offset_(file_offset),
      options_(options) {
    // One flag per byte of the block, indexed by an entry's offset, so an entry can be marked
    // wherever it starts.
    if (options_.each_entry_once) entry_read_.resize(block.size());
}

void tiff_walker::walk_chain(std::uint64_t at, int chain) {
    walk_budget::nesting nesting(budget_);
    // The nesting object lowers the depth again on every return, so the limit counts only chains
    // still being walked.
    if (!nesting.allowed()) return;
    while (at != 0) {
        std::optional<std::uint64_t> next = walk_directory(at, chain);
        if (!next) return;
        at = *next;
    }
}

std::optional<std::uint64_t> tiff_walker::walk_directory(std::uint64_t at, int chain) {
    const byte_block& b = block_;
    if (at >= b.size()) {
        visitor_.fault(tiff_fault::invalid_offset, saturating_add(file_offset_, at), chain);
        return std::nullopt;
    }
    // A chain that comes back to a directory already walked (in any block of this read) ends.
    if (!budget_.first_visit(saturating_add(file_offset_, at))) return std::nullopt;
    const std::optional<std::uint16_t> count = b.u16(at);
    const std::uint64_t entries_at = at + 2;
    // With no readable count the end equals the start. Example: count 3 at 100 gives entries 102
    // to 137 and the next offset at 138.
    const std::uint64_t entries_end = entries_at + entry_size * count.value_or(0);
    // With partial_directories the directory is begun anyway, and the loop faults at the first
    // entry that runs out.
    if (!count ||
        (!options_.partial_directories && !b.fits(entries_at, entries_end - entries_at))) {
        visitor_.fault(tiff_fault::outside_bounds, file_offset_ + at, chain);
        return std::nullopt;
    }
    visitor_.begin_directory(at, *count, chain);
    for (std::uint64_t entry_at = entries_at; entry_at < entries_end; entry_at += entry_size) {
        if (!b.fits(entry_at, entry_size)) {
            visitor_.fault(tiff_fault::outside_bounds, file_offset_ + at, chain);
            return std::nullopt;
        }
        // An exhausted entry budget abandons the directory silently, without a fault.
        if (!budget_.take_entry()) return std::nullopt;
        if (options_.each_entry_once) {
            if (entry_read_[entry_at]) {
                visitor_.fault(tiff_fault::entry_read_before, file_offset_ + entry_at, chain);
                return std::nullopt;
            }
            entry_read_[entry_at] = true;
        }
        tiff_entry e;
        e.at = entry_at;
        e.tag = *b.u16(entry_at);
        e.type = *b.u16(entry_at + 2);
        e.count = *b.u32(entry_at + 4);
        e.value_size = tiff_value_size(e.type, e.count);
        // An unknown type has size 0, so its value counts as inline.
        e.value_at = e.value_size <= 4 ? entry_at + 8 : *b.u32(entry_at + 8);
        if (!visitor_.entry(e, chain)) return std::nullopt;
    }
    visitor_.end_directory(at, chain);
    // A block ending right after the entries gives 0, ending the chain.
    return b.u32(entries_end).value_or(0);
}

}  // namespace formats
