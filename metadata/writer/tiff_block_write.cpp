// Serialisation of meta::tiff_block: the condensed stream and the appended stream.
#include <algorithm>
#include <cstring>
#include <limits>

#include "metadata/writer/tiff_block.h"

namespace meta {
namespace {

namespace tiff_tag = formats::tiff_tag;

// TIFF offsets are 32-bit, so no stream longer than this can be addressed; both serialisers give
// up once a result would pass it.
constexpr std::uint64_t max_stream = std::numeric_limits<std::uint32_t>::max();

// Which pointer entry of which directory leads to each sub-directory.
struct link {
    int child;
    int parent;
    std::uint16_t tag;
};
// Interop is listed before Exif so that, when linked() checks Exif's own link, a pointer just
// placed in Exif for a live interoperability directory already makes Exif live and so gets Exif
// its pointer in the main directory.
constexpr link sub_directory_links[] = {
    {tiff_interop, tiff_exif, tiff_interop_pointer},
    {tiff_exif, tiff_main, tiff_exif_pointer},
    {tiff_gps, tiff_main, tiff_gps_pointer},
};

// Rounds up to even, so that every out-of-line value starts on a word boundary: 5 gives 6, 6 stays
// 6.
constexpr std::uint64_t padded(std::uint64_t n) {
    return n + (n & 1);
}

// An offset entry both serialisers can rewrite: one LONG or IFD value that is not opaque. A
// pointer of any other shape is replaced by linked().
bool is_pointer(const tiff_entry& e) {
    return !e.opaque && (e.type == tiff_long || e.type == tiff_ifd) && e.count == 1;
}

}  // namespace

// A directory is written when it holds entries, or when it was read and never touched. A read
// directory that an edit emptied is dropped.
bool tiff_block::live(const directory& d) {
    return !d.entries.empty() || (d.parsed && !d.changed);
}

// A copy of the directories whose pointer entries match the sub-directories that will be
// written: a pointer for each one that holds entries (a placeholder, filled in when the
// directory is placed), none for one that was emptied.
tiff_block::directories tiff_block::linked() const {
    // Works on a copy so that the const serialisers can add and drop pointer entries without
    // changing the block.
    directories ds = dirs_;
    auto find_in = [](directory& d, std::uint16_t tag) -> tiff_entry* {
        for (tiff_entry& e : d.entries)
            if (e.tag == tag) return &e;
        return nullptr;
    };
    for (const link& l : sub_directory_links) {
        directory& child = ds[l.child];
        directory& parent = ds[l.parent];
        const tiff_entry* pointer = find_in(parent, l.tag);
        if (live(child)) {
            // A new child, a missing pointer or one of the wrong shape gets a LONG placeholder of
            // 0. An existing good pointer to a read child is kept, and its value is corrected when
            // the child is placed.
            if (!child.parsed || !pointer || !is_pointer(*pointer))
                store(parent, l.tag, tiff_long, 1, encode(0, 4));
        } else if (child.parsed && pointer) {
            parent.entries.erase(
                std::remove_if(parent.entries.begin(), parent.entries.end(),
                               [&](const tiff_entry& e) { return e.tag == l.tag; }),
                parent.entries.end());
            parent.changed = true;
        }
    }
    return ds;
}

std::optional<std::vector<std::uint8_t>> tiff_block::condensed() const {
    const directories ds = linked();
    const directory& thumb = ds[tiff_thumbnail];

    // These entries hold offsets into the old layout (image data, directories or maker-note
    // internals) that a fresh layout cannot carry. Opaque entries are known only by their value
    // field.
    for (const directory& d : ds) {
        if (!live(d)) continue;
        for (const tiff_entry& e : d.entries) {
            switch (e.tag) {
                case tiff_tag::strip_offsets:
                case tiff_tag::strip_byte_counts:
                case tiff_tag::tile_offsets:
                case tiff_tag::tile_byte_counts:
                case tiff_tag::sub_ifds:
                case tiff_maker_note:
                    return std::nullopt;
                default:
                    if (e.opaque) return std::nullopt;
            }
        }
    }
    // The main directory points onward, but no thumbnail directory could be read there.
    if (!thumb.parsed && decode32(ds[tiff_main].next) != 0)
        return std::nullopt;  // a chain this block could not read
    if (live(thumb) && thumb.parsed && decode32(thumb.next) != 0)
        return std::nullopt;  // more images after the thumbnail

    // The thumbnail image that the thumbnail directory points to.
    bytes_view thumbnail_image;
    if (live(thumb)) {
        const tiff_entry* offset = nullptr;
        const tiff_entry* length = nullptr;
        for (const tiff_entry& e : thumb.entries) {
            if (e.tag == tiff_tag::jpeg_interchange_format) offset = &e;
            if (e.tag == tiff_tag::jpeg_interchange_format_length) length = &e;
        }
        // The image is copied only when its offset is still the one read from the stream and its
        // length is a single SHORT or LONG. For example, offset 0x200 with length 5000 copies
        // those 5000 bytes when they fit. An offset without a length gives up.
        if (offset) {
            if (!length || !is_pointer(*offset) || offset->changed || length->opaque ||
                length->count != 1 || (length->type != tiff_long && length->type != tiff_short))
                return std::nullopt;
            const byte_block b(length->data(), big_endian_);
            const std::uint64_t n = length->type == tiff_long ? *b.u32(0) : *b.u16(0);
            const byte_block whole(stream_, big_endian_);
            const std::uint64_t at = decode32(offset->field);
            if (!whole.fits(at, n)) return std::nullopt;
            thumbnail_image = stream_.subspan(at, n);
        }
    }

    // The main directory sits at 8. The thumbnail comes last so that its image ends the stream.
    const int order[] = {tiff_main, tiff_exif, tiff_interop, tiff_gps, tiff_thumbnail};
    std::array<std::uint64_t, tiff_directory_count> offsets{};
    // The first pass only sizes the stream, because pointers in earlier directories name later
    // ones. For example, a main directory of 3 entries with one 10-byte value takes 42 + 10 bytes,
    // so Exif starts at 60.
    std::uint64_t end = 8;
    for (int dir : order) {
        const directory& d = ds[dir];
        // The main directory is always written, even with no entries.
        if (dir != tiff_main && !live(d)) continue;
        offsets[dir] = end;
        end += 2 + 12 * std::uint64_t{d.entries.size()} + 4;
        for (const tiff_entry& e : d.entries)
            if (e.data().size() > 4) end += padded(e.data().size());
        if (dir == tiff_thumbnail) end += padded(thumbnail_image.size());
    }
    // The count field is 16-bit; the other directories are checked while writing.
    if (end > max_stream || ds[tiff_main].entries.size() > 0xFFFF) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(end);
    auto put = [&](std::uint64_t v, int width) {
        const auto bytes = encode(v, width);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // Header: byte-order mark, 42, then the main directory's offset, 8.
    out.push_back(big_endian_ ? 'M' : 'I');
    out.push_back(big_endian_ ? 'M' : 'I');
    put(42, 2);
    put(8, 4);
    for (int dir : order) {
        const directory& d = ds[dir];
        if (dir != tiff_main && !live(d)) continue;
        if (d.entries.size() > 0xFFFF) return std::nullopt;
        // Values follow the table in entry order, and the thumbnail image follows the values. This
        // must match the first pass, or the pointers would miss.
        std::uint64_t value_at = offsets[dir] + 2 + 12 * std::uint64_t{d.entries.size()} + 4;
        std::uint64_t image_at = value_at;
        for (const tiff_entry& e : d.entries)
            if (e.data().size() > 4) image_at += padded(e.data().size());
        put(d.entries.size(), 2);
        for (const tiff_entry& e : d.entries) {
            put(e.tag, 2);
            put(e.type, 2);
            put(e.count, 4);
            std::optional<std::uint64_t> pointer;
            // Pointer entries get the new offset of their sub-directory, and the thumbnail offset
            // gets the image's new place, whatever their stored value.
            for (const link& l : sub_directory_links)
                if (l.parent == dir && l.tag == e.tag) pointer = offsets[l.child];
            if (dir == tiff_thumbnail && e.tag == tiff_tag::jpeg_interchange_format) pointer = image_at;
            const bytes_view data = e.data();
            if (pointer) {
                put(*pointer, 4);
            } else if (data.size() <= 4) {
                out.insert(out.end(), data.begin(), data.end());
                out.insert(out.end(), 4 - data.size(), 0);
            } else {
                put(value_at, 4);
                value_at += padded(data.size());
            }
        }
        // Only the main directory links on, to a live thumbnail. Every other chain ends here, as
        // condensed() refused anything longer.
        put(dir == tiff_main && live(thumb) ? offsets[tiff_thumbnail] : 0, 4);
        for (const tiff_entry& e : d.entries) {
            const bytes_view data = e.data();
            if (data.size() > 4) {
                out.insert(out.end(), data.begin(), data.end());
                // Keeps the next value even, as the padded() sums above assume.
                if (out.size() & 1) out.push_back(0);
            }
        }
        if (dir == tiff_thumbnail) {
            out.insert(out.end(), thumbnail_image.begin(), thumbnail_image.end());
            if (out.size() & 1) out.push_back(0);
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> tiff_block::appended() const {
    auto stream = appended_stream();
    if (!stream) return std::nullopt;
    return stream->joined();
}

// Changes are written over the stream as read, so anything unmodelled keeps its offset.
std::optional<patched_stream> tiff_block::appended_stream() const {
    directories ds = linked();
    // The stream as read stays where it is; the edit's bytes are laid over it.
    patched_stream out(stream_);
    // A block with no stream starts from an 8-byte header. Marking main changed makes the loop
    // place it and write its offset at 4.
    if (stream_.empty()) {
        const std::uint8_t order = big_endian_ ? 'M' : 'I';
        out.push_back(order);
        out.push_back(order);
        out.append(encode(42, 2));
        out.resize(8);
        ds[tiff_main].changed = true;
    }
    auto align = [&] {
        if (out.size() & 1) out.push_back(0);
    };
    // Pads an odd-length stream so that appended data starts even.
    align();

    // The space this edit frees: the stream is cut where the freed space at its end begins,
    // and the old values are cleared, to be refilled by the new values that fit in them.
    freed_space space = freed(ds);
    // Cuts off the freed tail. Anything that lay past kept_end can no longer be reused in place.
    if (!stream_.empty()) out.resize(space.end);
    const std::uint64_t kept_end = out.size();
    for (const range& v : space.values)
        if (v.at < kept_end) out.fill(v.at, std::min(v.size, kept_end - v.at), 0);
    // Gives out the first cleared old place of the same directory and tag that is large enough, at
    // most once (dir -1 marks it taken). For example, an old 64-byte comment at 1000 takes a
    // 40-byte new one, and the last 24 bytes stay zero.
    auto reuse = [&](int dir, const tiff_entry& e) -> std::optional<std::uint64_t> {
        for (range& v : space.values)
            if (v.dir == dir && v.tag == e.tag && e.owned.size() <= v.size &&
                v.at + v.size <= kept_end) {
                v.dir = -1;  // taken
                return v.at;
            }
        return std::nullopt;
    };
    auto put_at = [&](std::uint64_t at, std::uint64_t v, int width) {
        out.write(at, encode(v, width));
    };

    std::array<std::uint64_t, tiff_directory_count> offsets{};
    // Directories start at their places as read; new ones at 0 until placed.
    for (int i = 0; i < tiff_directory_count; ++i) offsets[i] = ds[i].parsed ? ds[i].offset : 0;

    auto parent_of = [](int dir) {
        switch (dir) {
            case tiff_interop:
                return static_cast<int>(tiff_exif);
            case tiff_main:
                return -1;
            default:
                return static_cast<int>(tiff_main);
        }
    };

    // Children come before parents: a moved child marks its parent changed, and the parent, coming
    // later, is rewritten with the new pointer. Main comes last, and its place goes into the
    // header.
    const int order[] = {tiff_interop, tiff_exif, tiff_gps, tiff_thumbnail, tiff_main};
    for (int dir : order) {
        directory& d = ds[dir];
        if (!d.changed) continue;
        // An emptied sub-directory is not written. Dropping the thumbnail marks main changed so
        // that its next field is cleared.
        if (dir != tiff_main && !live(d)) {
            offsets[dir] = 0;
            if (dir == tiff_thumbnail) ds[tiff_main].changed = true;
            continue;
        }
        if (d.entries.size() > 0xFFFF) return std::nullopt;

        // Pointer entries take the places of their sub-directories.
        for (const link& l : sub_directory_links) {
            // Rewrites a pointer to the child's current place when it is a placeholder or stale.
            // For example, Exif moved from 0x400 to 0x1A00 gives a LONG 0x1A00.
            if (l.parent != dir || !live(ds[l.child])) continue;
            for (tiff_entry& e : d.entries)
                if (e.tag == l.tag && (e.changed || decode32(e.field) != offsets[l.child])) {
                    e.type = tiff_long;
                    e.changed = true;
                    e.owned = encode(offsets[l.child], 4);
                }
        }

        // Value fields are settled before the table is placed, since appending values moves the
        // stream's end.
        std::vector<std::array<std::uint8_t, 4>> fields;
        fields.reserve(d.entries.size());
        for (const tiff_entry& e : d.entries) {
            std::array<std::uint8_t, 4> field{};
            if (!e.changed) {
                field = e.field;
            } else if (e.owned.size() <= 4) {
                std::copy(e.owned.begin(), e.owned.end(), field.begin());
            } else if (const auto place = reuse(dir, e)) {
                const auto at = encode(*place, 4);
                std::copy(at.begin(), at.end(), field.begin());
                out.write(*place, e.owned);
            } else {
                align();
                const auto at = encode(out.size(), 4);
                std::copy(at.begin(), at.end(), field.begin());
                out.append(e.owned);
            }
            fields.push_back(field);
        }

        // A read directory keeps its next field and a new one gets 0. Main's next names the
        // thumbnail, or 0 once a read thumbnail is dropped. The thumbnail is placed before main,
        // so its offset is final here.
        std::array<std::uint8_t, 4> next = d.next;
        if (!d.parsed) next = {};
        if (dir == tiff_main && (ds[tiff_thumbnail].parsed || live(ds[tiff_thumbnail]))) {
            const auto v = encode(live(ds[tiff_thumbnail]) ? offsets[tiff_thumbnail] : 0, 4);
            std::copy(v.begin(), v.end(), next.begin());
        }

        const std::uint64_t slot = 2 + 12 * std::uint64_t{d.entries.size()} + 4;
        const std::uint64_t old_slot = 2 + 12 * std::uint64_t{d.count} + 4;
        std::uint64_t at;
        // The table goes back in place when it did not grow and the old one lies before the cut.
        // Clearing the old table first zeroes what a shorter table leaves: for example, 10 entries
        // (126 bytes) shrinking to 9 (114) leave 12 zero bytes.
        if (d.parsed && d.entries.size() <= d.count && d.offset + old_slot <= kept_end) {
            at = d.offset;
            out.fill(at, old_slot, 0);
        } else {
            align();
            at = out.size();
            out.resize(out.size() + slot);
        }
        put_at(at, d.entries.size(), 2);
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const tiff_entry& e = d.entries[i];
            const std::uint64_t entry_at = at + 2 + 12 * i;
            put_at(entry_at, e.tag, 2);
            put_at(entry_at + 2, e.type, 2);
            put_at(entry_at + 4, e.count, 4);
            out.write(entry_at + 8, fields[i]);
        }
        out.write(at + slot - 4, next);

        // A moved or new directory records its place; its parent's pointer or the header then
        // follows it.
        if (at != offsets[dir] || !d.parsed) {
            offsets[dir] = at;
            if (const int parent = parent_of(dir); parent >= 0)
                ds[parent].changed = true;
            else
                put_at(4, at, 4);
        }
        if (out.size() > max_stream) return std::nullopt;
    }
    align();
    if (out.size() > max_stream) return std::nullopt;
    return out;
}

}  // namespace meta
