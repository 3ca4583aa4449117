// Parsing and editing of meta::tiff_block.
#include "metadata/writer/tiff_block.h"

#include <algorithm>

#include "formats/tiff_walker.h"

namespace meta {
namespace {

// Most directories one parse follows (the five it models, with room for broken links).
constexpr std::size_t max_directories = 8;

// Directory entries as the format core's walker reads them, kept with their value's bytes in
// the stream.
class entry_collector final : public formats::tiff_visitor {
  public:
    // Collects each entry the walker reports, keeping its 4-byte value field and a view of its
    // value bytes in the stream.
    entry_collector(bytes_view stream, const byte_block& b, std::vector<tiff_entry>& entries)
        : stream_(stream), b_(b), entries_(entries) {}

    void begin_directory(std::uint64_t, std::uint16_t count, int) override {
        entries_.reserve(count);
    }

    bool entry(const formats::tiff_entry& found, int) override {
        tiff_entry e;
        e.tag = found.tag;
        e.type = found.type;
        e.count = found.count;
        // Each 12-byte entry holds tag, type and count, then this value-or-offset field at +8.
        std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(found.at + 8), 4,
                    e.field.begin());
        // A type size times a 32-bit count cannot overflow 64 bits.
        const std::uint64_t size = std::uint64_t{tiff_type_size(e.type)} * e.count;
        // An unknown type has no size, so its value cannot be located and the entry is kept as
        // opaque; values of up to 4 bytes sit in the field itself, and larger ones at the offset
        // it holds, opaque when that range lies outside the stream.
        if (tiff_type_size(e.type) == 0) {
            e.opaque = true;
        } else if (size <= 4) {
            e.original = stream_.subspan(found.at + 8, size);
        } else {
            const std::uint64_t value_at = *b_.u32(found.at + 8);
            if (b_.fits(value_at, size))
                e.original = stream_.subspan(value_at, size);
            else
                e.opaque = true;
        }
        entries_.push_back(std::move(e));
        return true;
    }

  private:
    bytes_view stream_;
    const byte_block& b_;
    std::vector<tiff_entry>& entries_;
};

}  // namespace

std::uint32_t tiff_type_size(std::uint16_t type) {
    // The TIFF 6.0 types, and the IFD type (a 32-bit directory offset) the writer also sets.
    return type == tiff_ifd ? 4 : formats::tiff_type_size(type);
}

// The main directory must parse or the whole block is refused; the thumbnail, Exif,
// interoperability and GPS directories are optional. Interoperability is followed after Exif
// because its pointer lives in the Exif directory, and follow_pointer does nothing for an unparsed
// parent.
std::optional<tiff_block> tiff_block::parse(bytes_view stream) {
    const std::optional<formats::tiff_header> header = formats::read_tiff_header(stream);
    if (!header) return std::nullopt;
    tiff_block t;
    t.big_endian_ = header->big_endian;
    const byte_block b(stream, t.big_endian_);
    t.stream_ = stream;
    if (!t.parse_directory(b, tiff_main, header->first_directory)) return std::nullopt;
    // A damaged thumbnail directory is left out; the main one is what counts.
    if (const std::uint32_t next = t.decode32(t.dirs_[tiff_main].next); next != 0)
        (void)t.parse_directory(b, tiff_thumbnail, next);
    t.follow_pointer(b, tiff_main, tiff_exif_pointer, tiff_exif);
    t.follow_pointer(b, tiff_exif, tiff_interop_pointer, tiff_interop);
    t.follow_pointer(b, tiff_main, tiff_gps_pointer, tiff_gps);
    return t;
}

bool tiff_block::parse_directory(const byte_block& b, int dir, std::uint64_t offset) {
    // Offsets below 8 would fall inside the header; an offset already visited, or more than
    // max_directories directories, ends parsing, which stops link loops.
    if (offset < 8 || visited_.size() >= max_directories ||
        std::find(visited_.begin(), visited_.end(), offset) != visited_.end())
        return false;
    // The directory is read whole or not at all.
    directory d;
    formats::walk_budget budget;
    entry_collector collector(stream_, b, d.entries);
    // With partial_directories off, the walker refuses a directory that cannot be read whole, and
    // dirs_ is then left untouched.
    formats::tiff_walker walker(stream_, big_endian_, budget, collector, 0,
                                {.partial_directories = false});
    if (!walker.walk_directory(offset, dir)) return false;
    visited_.push_back(offset);

    d.parsed = true;
    d.offset = offset;
    d.count = static_cast<std::uint32_t>(d.entries.size());
    // The next-directory link follows the 2-byte count and the 12-byte entries: 3 entries at
    // offset 8 put it at 46. When it does not fit, d.next is not set.
    const std::uint64_t next_at = offset + 2 + 12ull * d.count;
    if (b.fits(next_at, 4))
        std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(next_at), 4, d.next.begin());
    dirs_[dir] = std::move(d);
    return true;
}

// Reads the sub-directory that a pointer entry names; a pointer that cannot be followed is
// kept as an opaque entry.
void tiff_block::follow_pointer(const byte_block& b, int parent, std::uint16_t tag, int child) {
    // Only the first entry with the tag is examined. A pointer must be a single LONG or IFD value,
    // read from the entry's own field; anything else, or a sub-directory that fails to parse,
    // marks the entry opaque.
    if (!dirs_[parent].parsed) return;
    for (tiff_entry& e : dirs_[parent].entries) {
        if (e.tag != tag) continue;
        const bool pointer =
            !e.opaque && (e.type == tiff_long || e.type == tiff_ifd) && e.count == 1;
        if (!pointer || !parse_directory(b, child, decode32(e.field))) e.opaque = true;
        return;
    }
}

std::vector<std::uint8_t> tiff_block::encode(std::uint64_t v, int width) const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
        // Byte i takes the shift for the block's byte order: 0x0102 in two bytes gives 01 02
        // big-endian and 02 01 little-endian.
        const int shift = big_endian_ ? 8 * (width - 1 - i) : 8 * i;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
    }
    return out;
}

std::uint32_t tiff_block::decode32(const std::array<std::uint8_t, 4>& field) const {
    std::uint32_t v = 0;
    // Mirrors encode for a 4-byte field.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | field[static_cast<std::size_t>(big_endian_ ? i : 3 - i)];
    return v;
}

bool tiff_block::changed() const {
    return std::any_of(dirs_.begin(), dirs_.end(), [](const directory& d) { return d.changed; });
}

bool tiff_block::has_directory(int dir) const {
    // A directory counts when it was parsed or when entries have been set into it since.
    return dir >= 0 && dir < tiff_directory_count &&
           (dirs_[dir].parsed || !dirs_[dir].entries.empty());
}

const tiff_entry* tiff_block::find(int dir, std::uint16_t tag) const {
    if (dir < 0 || dir >= tiff_directory_count) return nullptr;
    for (const tiff_entry& e : dirs_[dir].entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

std::optional<std::uint16_t> tiff_block::get_short(int dir, std::uint16_t tag) const {
    const tiff_entry* e = find(dir, tag);
    // Reads only the first value of a SHORT entry; any other type, an opaque entry or fewer than 2
    // bytes gives nothing.
    if (!e || e->opaque || e->type != tiff_short || e->count < 1 || e->data().size() < 2)
        return std::nullopt;
    const bytes_view d = e->data();
    return static_cast<std::uint16_t>(big_endian_ ? (d[0] << 8) | d[1] : (d[1] << 8) | d[0]);
}

void tiff_block::set(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::vector<std::uint8_t> data) {
    // An out-of-range directory index is ignored.
    if (dir >= 0 && dir < tiff_directory_count)
        store(dirs_[dir], tag, type, count, std::move(data));
}

void tiff_block::store(directory& d, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                       std::vector<std::uint8_t> data) {
    d.changed = true;
    auto first = std::find_if(d.entries.begin(), d.entries.end(),
                              [tag](const tiff_entry& e) { return e.tag == tag; });
    // A new tag is inserted before the first larger tag, which keeps the entries in ascending tag
    // order; an existing tag is rewritten in its place, and any later duplicates are removed.
    if (first == d.entries.end()) {
        first = std::find_if(d.entries.begin(), d.entries.end(),
                             [tag](const tiff_entry& e) { return e.tag > tag; });
        first = d.entries.insert(first, tiff_entry{});
        first->tag = tag;
    } else {
        d.entries.erase(std::remove_if(std::next(first), d.entries.end(),
                                       [tag](const tiff_entry& e) { return e.tag == tag; }),
                        d.entries.end());
    }
    first->type = type;
    first->count = count;
    // The new value replaces any opaque or parsed one; once original is cleared, owned is the
    // entry's only value.
    first->opaque = false;
    first->changed = true;
    first->original = {};
    first->owned = std::move(data);
}

void tiff_block::set_short(int dir, std::uint16_t tag, std::uint16_t value) {
    set(dir, tag, tiff_short, 1, encode(value, 2));
}

void tiff_block::set_ascii(int dir, std::uint16_t tag, std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The count includes the terminating NUL, so a 19-character Exif date has a count of 20.
    data.push_back(0);
    const auto count = static_cast<std::uint32_t>(data.size());
    set(dir, tag, tiff_ascii, count, std::move(data));
}

void tiff_block::set_rationals(int dir, std::uint16_t tag,
                               std::span<const std::pair<std::uint32_t, std::uint32_t>> values) {
    std::vector<std::uint8_t> data;
    // Each pair is the numerator, then the denominator, 4 bytes each in the block's byte order;
    // the count is the number of pairs, not bytes.
    for (const auto& [n, d] : values) {
        const auto a = encode(n, 4);
        const auto b = encode(d, 4);
        data.insert(data.end(), a.begin(), a.end());
        data.insert(data.end(), b.begin(), b.end());
    }
    set(dir, tag, tiff_rational, static_cast<std::uint32_t>(values.size()), std::move(data));
}

void tiff_block::set_srational(int dir, std::uint16_t tag, std::int32_t numerator,
                               std::int32_t denominator) {
    // The signed parts are stored as their two's complement bit patterns.
    auto data = encode(static_cast<std::uint32_t>(numerator), 4);
    const auto d = encode(static_cast<std::uint32_t>(denominator), 4);
    data.insert(data.end(), d.begin(), d.end());
    set(dir, tag, tiff_srational, 1, std::move(data));
}

void tiff_block::set_undefined(int dir, std::uint16_t tag, bytes_view data) {
    set(dir, tag, tiff_undefined, static_cast<std::uint32_t>(data.size()),
        std::vector<std::uint8_t>(data.begin(), data.end()));
}

// Removes every entry with the tag; the directory is marked changed only when something was
// removed.
bool tiff_block::remove(int dir, std::uint16_t tag) {
    if (dir < 0 || dir >= tiff_directory_count) return false;
    directory& d = dirs_[dir];
    const auto end = std::remove_if(d.entries.begin(), d.entries.end(),
                                    [tag](const tiff_entry& e) { return e.tag == tag; });
    if (end == d.entries.end()) return false;
    d.entries.erase(end, d.entries.end());
    d.changed = true;
    return true;
}

}  // namespace meta
