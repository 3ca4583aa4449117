// The space that an edit of meta::tiff_block by appending takes back from the stream as read:
// the old values of changed entries and the old places of changed directories, as long as
// nothing else the block knows (the header, the other directories and values, the image data
// of the strips, tiles and thumbnail) lies in them. In a well-formed stream a value's bytes
// belong to its entry alone, so space freed this way is never shared with anything kept.
#include <algorithm>

#include "metadata/writer/tiff_block.h"

namespace meta {
namespace {

namespace tiff_tag = formats::tiff_tag;

template <typename Range>
bool overlaps(const Range& r, std::uint64_t at, std::uint64_t size) {
    return r.size > 0 && size > 0 && r.at < saturating_add(at, size) &&
           at < saturating_add(r.at, r.size);
}

template <typename Ranges>
bool overlaps_any(const Ranges& ranges, std::uint64_t at, std::uint64_t size) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& r) { return overlaps(r, at, size); });
}

}  // namespace

// The out-of-line values of a parsed directory as the stream holds them.
std::vector<tiff_block::range> tiff_block::old_values(int dir) const {
    std::vector<range> out;
    const directory& d = dirs_[dir];
    if (!d.parsed) return out;
    const byte_block b(stream_, big_endian_);
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const std::uint64_t at = d.offset + 2 + 12ull * i;
        const auto tag = b.u16(at), type = b.u16(at + 2);
        const auto count = b.u32(at + 4), value_at = b.u32(at + 8);
        if (!tag || !type || !count || !value_at) break;
        const std::uint64_t size = std::uint64_t{tiff_type_size(*type)} * *count;
        if (size > 4 && b.fits(*value_at, size)) out.push_back({*value_at, size, dir, *tag});
    }
    return out;
}

// The image data that a parsed directory's strips, tiles or thumbnail point to.
void tiff_block::add_image_ranges(int dir, std::vector<range>& to) const {
    const directory& d = dirs_[dir];
    const byte_block whole(stream_, big_endian_);
    auto value = [&](const tiff_entry& e, std::uint64_t i) -> std::optional<std::uint64_t> {
        const byte_block b(e.data(), big_endian_);
        if (e.type == tiff_short) return b.u16(2 * i);
        if (e.type == tiff_long || e.type == tiff_ifd) return b.u32(4 * i);
        return std::nullopt;
    };
    const std::pair<std::uint16_t, std::uint16_t> pairs[] = {
        {tiff_tag::strip_offsets, tiff_tag::strip_byte_counts},
        {tiff_tag::tile_offsets, tiff_tag::tile_byte_counts},
        {tiff_tag::jpeg_interchange_format, tiff_tag::jpeg_interchange_format_length},
    };
    for (const auto& [offsets_tag, sizes_tag] : pairs) {
        const tiff_entry* offsets = nullptr;
        const tiff_entry* sizes = nullptr;
        for (const tiff_entry& e : d.entries) {
            if (e.tag == offsets_tag && !e.opaque && !offsets) offsets = &e;
            if (e.tag == sizes_tag && !e.opaque && !sizes) sizes = &e;
        }
        if (!offsets || !sizes) continue;
        const std::uint64_t n = std::min(offsets->count, sizes->count);
        for (std::uint64_t i = 0; i < n; ++i) {
            const auto at = value(*offsets, i), size = value(*sizes, i);
            if (!at || !size) break;
            const bytes_view image = whole.clamped(*at, *size);
            if (!image.empty()) to.push_back({*at, image.size()});
        }
    }
}

tiff_block::freed_space tiff_block::freed(const directories& ds) const {
    freed_space out;
    out.end = stream_.size() + (stream_.size() & 1);
    if (stream_.empty()) return out;  // a new block: nothing to take back

    std::vector<range> kept{{0, 8}};
    std::vector<range> tables, values;
    for (int dir = 0; dir < tiff_directory_count; ++dir) {
        const directory& old = dirs_[dir];
        if (!old.parsed) continue;
        const bool changed = ds[dir].changed;
        const range table{old.offset, std::min<std::uint64_t>(2 + 12ull * old.count + 4,
                                                              stream_.size() - old.offset)};
        (changed ? tables : kept).push_back(table);
        for (const range& v : old_values(dir)) {
            const bool referenced =
                !changed || std::any_of(ds[dir].entries.begin(), ds[dir].entries.end(),
                                        [&](const tiff_entry& e) {
                                            return !e.changed && !e.opaque &&
                                                   e.original.size() == v.size &&
                                                   e.original.data() == stream_.data() + v.at;
                                        });
            (referenced ? kept : values).push_back(v);
        }
        add_image_ranges(dir, kept);
    }
    // Nothing freed that anything kept shares.
    auto shared = [&](const range& r) { return overlaps_any(kept, r.at, r.size); };
    tables.erase(std::remove_if(tables.begin(), tables.end(), shared), tables.end());
    values.erase(std::remove_if(values.begin(), values.end(), shared), values.end());

    // The end of the stream made up of freed space, with the zero byte that pads a range
    // ending at an odd offset.
    std::vector<range> all = tables;
    all.insert(all.end(), values.begin(), values.end());
    auto ending_at = [&](std::uint64_t end) {
        return std::find_if(all.begin(), all.end(),
                            [end](const range& r) { return r.size > 0 && r.at + r.size == end; });
    };
    auto zero_pad = [&](std::uint64_t at) {
        return (at & 1) && (at >= stream_.size() || stream_[at] == 0) && !overlaps_any(kept, at, 1);
    };
    for (std::uint64_t end = out.end;;) {
        auto r = ending_at(end);
        if (r == all.end() && end > 0 && zero_pad(end - 1)) r = ending_at(end - 1);
        if (r == all.end()) break;
        out.end = end = r->at;
    }

    // Values that may be cleared and refilled: those that share no byte with a directory or
    // with another freed value.
    for (const range& v : values) {
        const bool alone = !overlaps_any(tables, v.at, v.size) &&
                           std::count_if(values.begin(), values.end(), [&](const range& w) {
                               return overlaps(w, v.at, v.size);
                           }) == 1;
        if (alone) out.values.push_back(v);
    }
    return out;
}

}  // namespace meta
