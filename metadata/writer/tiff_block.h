// meta::tiff_block: an editable TIFF structure (a JPEG's Exif block, or a whole TIFF or
// TIFF-based raw file) for the metadata writer: its main, thumbnail, Exif, GPS and
// interoperability directories are parsed in place, entries can be read, set and removed, and
// the result is serialised either as a fresh condensed stream or by appending the changes to
// the stream as read (taking back the space that the edit frees, so that repeated edits do not
// make the stream grow).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/tiff_tags.h"
#include "formats/tiff_types.h"
#include "metadata/byte_block.h"
#include "metadata/writer/patched_stream.h"

namespace meta {

// The directories, numbered as the writer names them.
enum tiff_directory : int {
    tiff_main = 0,
    tiff_thumbnail = 1,
    tiff_exif = 2,
    tiff_gps = 3,
    tiff_interop = 4,
};
inline constexpr int tiff_directory_count = 5;

// The entries that lead to the sub-directories, and the maker note (whose inner offsets a
// new layout of the block would break).
inline constexpr std::uint16_t tiff_exif_pointer = formats::tiff_tag::exif_ifd;
inline constexpr std::uint16_t tiff_gps_pointer = formats::tiff_tag::gps_ifd;
inline constexpr std::uint16_t tiff_interop_pointer = formats::tiff_tag::interop_ifd;
inline constexpr std::uint16_t tiff_maker_note = formats::tiff_tag::maker_note;

// TIFF field types the writer sets: the format core's TIFF 6.0 types, and the IFD type (a
// 32-bit directory offset) that some writers give their sub-directory pointers.
using formats::tiff_ascii;
using formats::tiff_byte;
using formats::tiff_long;
using formats::tiff_rational;
using formats::tiff_short;
using formats::tiff_srational;
using formats::tiff_undefined;
inline constexpr std::uint16_t tiff_ifd = 13;

// Byte size of one value of a field type; 0 for a type this layer does not know.
std::uint32_t tiff_type_size(std::uint16_t type);

struct tiff_entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The entry's 4-byte value field as read (an inline value or an offset).
    std::array<std::uint8_t, 4> field{};
    // An entry whose type is unknown or whose value lies outside the stream: it is carried by
    // its value field alone and never reinterpreted.
    bool opaque = false;
    bool changed = false;
    bytes_view original;              // the value's bytes in the parsed stream
    std::vector<std::uint8_t> owned;  // the value's bytes once changed

    // The value's bytes, in the block's byte order.
    bytes_view data() const { return changed ? bytes_view(owned) : original; }
};

class tiff_block {
  public:
    // An empty block: big-endian, nothing parsed.
    tiff_block() = default;

    // Parses a TIFF stream, which must outlive the block (nothing is copied). Empty when the
    // header or the main directory cannot be read.
    [[nodiscard]] static std::optional<tiff_block> parse(bytes_view stream);

    [[nodiscard]] bool big_endian() const { return big_endian_; }
    [[nodiscard]] bool changed() const;
    [[nodiscard]] bool has_directory(int dir) const;

    // The directory's entries in order (empty for a directory the block does not have).
    const std::vector<tiff_entry>& entries(int dir) const { return dirs_.at(dir).entries; }
    const tiff_entry* find(int dir, std::uint16_t tag) const;
    [[nodiscard]] std::optional<std::uint16_t> get_short(int dir, std::uint16_t tag) const;

    // Sets an entry (replacing every entry with that tag); `data` is in the block's byte order
    // and holds count values of the type.
    void set(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
             std::vector<std::uint8_t> data);
    void set_short(int dir, std::uint16_t tag, std::uint16_t value);
    void set_ascii(int dir, std::uint16_t tag, std::string_view text);
    void set_rationals(int dir, std::uint16_t tag,
                       std::span<const std::pair<std::uint32_t, std::uint32_t>> values);
    void set_srational(int dir, std::uint16_t tag, std::int32_t numerator,
                       std::int32_t denominator);
    void set_undefined(int dir, std::uint16_t tag, bytes_view data);
    // Removes every entry with the tag; true when one was there.
    [[nodiscard]] bool remove(int dir, std::uint16_t tag);

    // A fresh stream in the block's byte order: header, main directory at 8, then the Exif,
    // interoperability, GPS and thumbnail directories, each followed by its values, and the
    // thumbnail image. Empty when the block holds what a fresh stream cannot carry faithfully
    // (opaque entries, strips, tiles, sub-images, a maker note, a directory chain beyond the
    // thumbnail, a thumbnail outside the stream).
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> condensed() const;

    // The stream as read, padded to an even length, with every changed directory rewritten
    // in place when its entry count did not grow and appended otherwise; a changed value goes
    // back into its old place when it fits there and is appended otherwise. The edit's freed
    // space is taken back: the old values of changed entries are cleared, and when they and
    // the old places of changed directories make up the end of the stream (as the previous
    // edit left them), the stream is cut there before anything is appended. Everything the
    // block does not model stays where it was. Empty only when the result would pass 4 GiB.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> appended() const;
    // The same stream as the stream as read with the edit laid over it, its unchanged bytes
    // not copied (the stream as read must outlive it).
    [[nodiscard]] std::optional<patched_stream> appended_stream() const;

  private:
    struct directory {
        bool parsed = false;  // read from the stream (offset and count below are valid)
        bool changed = false;
        std::uint64_t offset = 0;
        std::uint32_t count = 0;
        std::array<std::uint8_t, 4> next{};  // the next-directory field as read
        std::vector<tiff_entry> entries;
    };
    using directories = std::array<directory, tiff_directory_count>;

    // A byte range of the stream as read; for an old value, the entry's directory and tag.
    struct range {
        std::uint64_t at = 0;
        std::uint64_t size = 0;
        int dir = -1;
        std::uint16_t tag = 0;
    };
    // What an edit by appending may take back from the stream as read.
    struct freed_space {
        std::uint64_t end = 0;      // where the stream is cut: all after it is freed
        std::vector<range> values;  // old values that may be cleared and refilled
    };
    freed_space freed(const directories& ds) const;
    std::vector<range> old_values(int dir) const;
    void add_image_ranges(int dir, std::vector<range>& to) const;

    static void store(directory& d, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      std::vector<std::uint8_t> data);
    [[nodiscard]] bool parse_directory(const byte_block& b, int dir, std::uint64_t offset);
    void follow_pointer(const byte_block& b, int parent, std::uint16_t tag, int child);
    std::vector<std::uint8_t> encode(std::uint64_t v, int width) const;
    std::uint32_t decode32(const std::array<std::uint8_t, 4>& field) const;
    [[nodiscard]] static bool live(const directory& d);
    directories linked() const;

    bytes_view stream_;
    bool big_endian_ = true;
    std::vector<std::uint64_t> visited_;
    directories dirs_;
};

}  // namespace meta
