/*
 * Reads a TIFF byte block into tags. scan_tiff checks the byte-order header, then walk_chain
 * follows the linked list of directories starting at the offset in bytes 4 to 7, and
 * walk_directory turns each 12-byte entry into one tag with a text value. Entries that point at
 * Exif, GPS or Interoperability directories are followed through walk_chain once the directory's
 * own entries are done, and embedded Photoshop, IPTC and XMP blocks go to their own scanners. One
 * scan_options is shared throughout; its nesting guard, entry and byte allowances and
 * visited-directory set bound the work on malformed or cyclic input.
 */
#include "metadata/tiff_scan.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "metadata/iptc_scan.h"
#include "metadata/key_constants.h"
#include "metadata/photoshop_scan.h"
#include "metadata/tag_names.h"
#include "metadata/xmp_scan.h"

namespace meta {
namespace {

// The TIFF field type codes, used as direct indices into type_names and type_sizes. Code 0 and
// codes above 12 get an empty name and a size of 0.
enum field_type : std::uint16_t {
    type_byte = 1,
    type_ascii = 2,
    type_short = 3,
    type_long = 4,
    type_rational = 5,
    type_sbyte = 6,
    type_undefined = 7,
    type_sshort = 8,
    type_slong = 9,
    type_srational = 10,
    type_float = 11,
    type_double = 12,
};

constexpr std::array<std::string_view, 13> type_names = {
    "",          "BYTE",   "ASCII", "SHORT",     "LONG",  "RATIONAL", "SBYTE",
    "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE"};
// Bytes per value for each type. A type outside the table gets size 0, so its value is always read
// inline from the entry.
constexpr std::array<std::uint8_t, 13> type_sizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

constexpr std::uint16_t tag_xmp = 700;
constexpr std::uint16_t tag_iptc = 33723;
constexpr std::uint16_t tag_photoshop = 34377;
constexpr std::uint16_t tag_exif_ifd = 34665;
constexpr std::uint16_t tag_gps_ifd = 34853;
constexpr std::uint16_t tag_interop_ifd = 40965;
constexpr std::uint16_t tag_user_comment = 37510;

// The labels also pick the group of each directory through group_of_label: Exif gives the Exif
// group, GPS gives the GPS group, and the Interoperability label contains none of the other words,
// so it falls through to the TIFF group.
constexpr std::string_view label_exif_ifd = "TIFF tag #34665 (Exif IFD)";
constexpr std::string_view label_gps_ifd = "TIFF tag #34853 (GPS Info IFD)";
constexpr std::string_view label_interop_ifd = "TIFF tag #40965 (Interoperability IFD)";

// An embedded block or sub-directory that a directory points to.
struct embedded {
    // Set only when the entry was seen and, for a pointer, when its target offset could be read.
    bool found = false;
    std::uint64_t at = 0;  // offset in the block
    bytes_view bytes;      // the block's bytes (cut at the end of the enclosing block)
};

// Shared by every directory of one scan_tiff call. The options are changed as the walk goes,
// through the entry and byte allowances and the visited set.
struct walk {
    scan_options& options;
    const byte_block& block;
    std::uint64_t file_offset;
    tag_list& tags;
};

// The bytes up to the first zero byte as text, when the read's allowance still covers them;
// else empty.
std::string text_up_to_zero(scan_options& options, bytes_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    // Only the n text bytes are charged, not the zero terminator. When the allowance cannot cover
    // them, the whole text is dropped rather than cut short.
    if (!take_bytes(options, n)) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

// Formats one RATIONAL or SRATIONAL as "numerator/denominator" without reducing it: 300 over 1
// gives "300/1", and signed words -1 over 3 give "-1/3". The result is empty when either half lies
// outside the block.
std::string rational_text(const byte_block& b, std::uint64_t at, bool is_signed) {
    auto n = b.u32(at);
    auto d = b.u32(at + 4);
    if (!n || !d) return {};
    if (is_signed)
        return to_text(static_cast<std::int32_t>(*n)) + "/" +
               to_text(static_cast<std::int32_t>(*d));
    return to_text(*n) + "/" + to_text(*d);
}

// The user comment: an 8-byte character code, then (for "UNICODE") an optional byte-order
// mark, then the bytes up to the first zero byte.
std::string user_comment_text(scan_options& options, bytes_view data) {
    if (data.size() < 8) return {};
    bytes_view code = data.first(8);
    bytes_view rest = data.subspan(8);
    static constexpr std::uint8_t unicode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
    if (std::equal(code.begin(), code.end(), unicode)) {
        // The two byte-order marks are tested in turn, so at most one of each is stripped. With
        // any other character code, the text starts right after the 8-byte code.
        if (rest.size() >= 2 && rest[0] == 0xFE && rest[1] == 0xFF) rest = rest.subspan(2);
        if (rest.size() >= 2 && rest[0] == 0xFF && rest[1] == 0xFE) rest = rest.subspan(2);
    }
    return text_up_to_zero(options, rest);
}

// Only single values are shown for the integer types. The exceptions are ASCII text, the UNDEFINED
// user comment and, inside a GPS directory, three RATIONALs. FLOAT, DOUBLE, other counts and reads
// outside the block all give empty text.
std::string value_text(scan_options& options, const byte_block& b, std::uint16_t number,
                       std::uint16_t type,
                       std::uint32_t count, std::uint64_t at, std::uint64_t size, bool gps_block) {
    switch (type) {
        case type_byte:
        case type_undefined:
            // A single BYTE or UNDEFINED value prints as a number, so byte 0x02 gives "2".
            if (count == 1) return b.u8(at) ? to_text(*b.u8(at)) : std::string();
            if (type == type_undefined && number == tag_user_comment)
                return user_comment_text(options, b.clamped(at, size));
            return {};
        case type_sbyte:
            if (count == 1 && b.u8(at)) return to_text(static_cast<std::int8_t>(*b.u8(at)));
            return {};
        case type_ascii:
            return text_up_to_zero(options, b.clamped(at, size));
        case type_short:
        case type_sshort:
            if (count != 1 || !b.u16(at)) return {};
            return type == type_short ? to_text(*b.u16(at))
                                      : to_text(static_cast<std::int16_t>(*b.u16(at)));
        case type_long:
        case type_slong:
            if (count != 1 || !b.u32(at)) return {};
            return type == type_long ? to_text(*b.u32(at))
                                     : to_text(static_cast<std::int32_t>(*b.u32(at)));
        case type_rational:
            if (count == 1) return rational_text(b, at, false);
            // Six 32-bit words are read as three numerator/denominator pairs and rendered as
            // degrees, minutes, seconds. Any unreadable word empties the value.
            if (count == 3 && gps_block) {
                std::array<std::uint32_t, 6> v{};
                for (std::size_t i = 0; i < v.size(); ++i) {
                    auto x = b.u32(at + 4 * i);
                    if (!x) return {};
                    v[i] = *x;
                }
                return gps_rationals_text(v[0], v[1], v[2], v[3], v[4], v[5]);
            }
            return {};
        case type_srational:
            return count == 1 ? rational_text(b, at, true) : std::string();
        default:
            return {};
    }
}

// Declared ahead because walk_directory and walk_chain call each other for nested directories.
void walk_chain(walk& w, std::uint64_t position, std::string_view label);

// Walks one directory; gives the position of the next directory of its chain (0 for none),
// or nothing when the directory had to be abandoned.
std::optional<std::uint64_t> walk_directory(walk& w, std::uint64_t position,
                                            std::string_view label) {
    const byte_block& b = w.block;
    auto count = b.u16(position);
    // An unreadable entry count abandons the chain. A count of zero still returns the
    // next-directory offset that follows the two count bytes.
    if (!count) {
        std::printf("## Memory Outside Bounds error for \"%.*s\"\n\n",
                    static_cast<int>(label.size()), label.data());
        return std::nullopt;
    }
    // The next-directory offset sits right after the entries. A directory at 8 with 3 entries ends
    // them at 8 + 2 + 36 = 46, where a 4-byte offset is read; an unreadable offset ends the chain
    // as 0.
    const std::uint64_t entries_end = position + 2 + 12 * std::uint64_t{*count};
    if (*count == 0) return b.u32(entries_end).value_or(0);

    const std::string_view group = group_of_label(label);
    // Any label containing "GPS" makes a three-RATIONAL value print as degrees, minutes, seconds.
    const bool gps_block = label.find("GPS") != std::string_view::npos;
    embedded exif_ifd, gps_ifd, interop_ifd, photoshop, iptc, xmp;

    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t entry = position + 2 + 12 * std::uint64_t{i};
        if (!b.fits(entry, 12)) {
            std::printf("## Memory Outside Bounds error for \"%.*s\"\n\n",
                        static_cast<int>(label.size()), label.data());
            return std::nullopt;
        }
        // Each entry costs one unit of the entry allowance, which spans the whole read. Once it is
        // spent the directory is abandoned: the tags already added stay, but its sub-directories
        // and blocks are not visited.
        if (w.options.entries_left == 0) return std::nullopt;
        --w.options.entries_left;

        const std::uint16_t number = *b.u16(entry);
        std::uint16_t type = *b.u16(entry + 2);
        const std::uint32_t count_of_values = *b.u32(entry + 4);
        // Turning an ASCII XMP entry into BYTE makes value_text return empty for it. The packet is
        // still handed to scan_xmp_packet below.
        if (number == tag_xmp && type == type_ascii)
            type = type_byte;  // no text value is made of the packet
        const std::uint64_t unit = type < type_sizes.size() ? type_sizes[type] : 0;
        const std::uint64_t size = unit * count_of_values;
        // Values of up to 4 bytes sit inline in the entry's last 4 bytes; longer values are at an
        // offset stored there. A SHORT with count 2 (4 bytes) is inline, while a RATIONAL with
        // count 1 (8 bytes) is not.
        const std::uint64_t at = size <= 4 ? entry + 8 : *b.u32(entry + 8);

        tag t;
        t.group = group;
        t.id = to_text(number);
        t.type = type < type_names.size() ? type_names[type] : std::string_view();

        // pointer reads a block-relative sub-directory offset from the value; data records where
        // the embedded block's bytes are, cut at the block end.
        auto pointer = [&](embedded& e) {
            if (auto target = b.u32(at)) {
                e.found = true;
                e.at = *target;
            }
        };
        auto data = [&](embedded& e) {
            e.found = true;
            e.at = at;
            e.bytes = b.clamped(at, size);
        };
        // Pointer and block entries keep an empty key. Exif and GPS pointers whose options are off
        // count as ordinary tags and get a name.
        bool special = true;
        switch (number) {
            case tag_iptc:
                data(iptc);
                break;
            case tag_photoshop:
                data(photoshop);
                break;
            case tag_xmp:
                data(xmp);
                break;
            case tag_interop_ifd:
                pointer(interop_ifd);
                break;
            case tag_exif_ifd:
                if (w.options.exif)
                    pointer(exif_ifd);
                else
                    special = false;
                break;
            case tag_gps_ifd:
                if (w.options.gps)
                    pointer(gps_ifd);
                else
                    special = false;
                break;
            default:
                special = false;
        }
        if (!special)
            t.key = group == keys::group::gps ? gps_tag_name(number) : tiff_tag_name(number);
        t.value = value_text(w.options, b, number, type, count_of_values, at, size, gps_block);
        w.tags.push_back(std::move(t));
    }

    // Sub-directories are walked only after all of this directory's entries are in the list, so
    // their tags follow its own.
    if (exif_ifd.found && w.options.exif) walk_chain(w, exif_ifd.at, label_exif_ifd);
    if (gps_ifd.found && w.options.gps) walk_chain(w, gps_ifd.at, label_gps_ifd);
    if (interop_ifd.found) walk_chain(w, interop_ifd.at, label_interop_ifd);
    // Embedded blocks are walked while the read's allowance covers them: directories that
    // share one block do not walk it again and again.
    if (photoshop.found && take_bytes(w.options, photoshop.bytes.size()))
        scan_photoshop_resources(w.options, photoshop.bytes, w.file_offset + photoshop.at, w.tags);
    // IPTC and XMP blocks also need their own option turned on; the Photoshop block does not.
    // Scanner offsets are made absolute by adding file_offset.
    if (iptc.found && w.options.iptc && take_bytes(w.options, iptc.bytes.size()))
        scan_iptc(iptc.bytes, w.tags);
    if (xmp.found && w.options.xmp && take_bytes(w.options, xmp.bytes.size()))
        scan_xmp_packet(xmp.bytes, w.file_offset + xmp.at, 0, "TIFF tag #700", w.tags);
    // Like every position here, the returned offset is relative to the block.
    return b.u32(entries_end).value_or(0);
}

void walk_chain(walk& w, std::uint64_t position, std::string_view label) {
    // Each chain level passes through the nesting guard, so deep pointer nesting stops silently
    // once the guard refuses.
    nesting_guard guard(w.options);
    if (!guard.allowed()) return;
    while (position != 0) {
        // Positions are relative to the block, but the message prints the absolute file offset.
        if (position >= w.block.size()) {
            const std::uint64_t at = w.file_offset + position;
            std::printf("** Invalid IFD offset, %" PRIu64 " (0x%" PRIX64 ") **\n\n", at, at);
            return;
        }
        // A chain that comes back to a directory already walked (in any chain of this
        // read) ends there.
        if (w.options.visited_directories.size() >= max_scan_directories ||
            !w.options.visited_directories.insert(w.file_offset + position).second)
            return;
        // When walk_directory returns nothing, the whole chain ends, and any directories after
        // that one are skipped.
        auto next = walk_directory(w, position, label);
        if (!next) return;
        position = *next;
    }
}

}  // namespace

// Checks the words in this order. "TIFF tag #34853 (GPS Info IFD)" contains both "TIF" and "GPS"
// and gives the GPS group, because GPS is tested first. A label with none of the words gives an
// empty group.
std::string_view group_of_label(std::string_view label) {
    auto has = [&](std::string_view part) { return label.find(part) != std::string_view::npos; };
    if (has("Exif")) return keys::group::exif;
    if (has("IPTC")) return keys::group::iptc;
    if (has("XMP")) return keys::group::xmp;
    if (has("GPS")) return keys::group::gps;
    if (has("TIF")) return keys::group::tiff;
    return {};
}

void scan_tiff(scan_options& options, bytes_view block, std::uint64_t file_offset,
               std::string_view label, tag_list& tags) {
    // Bytes 0 to 3 must be "II*\0" (little-endian) or "MM\0*" (big-endian); any other header adds
    // no tags.
    if (block.size() < 8) return;
    bool big_endian;
    if (block[0] == 'I' && block[1] == 'I' && block[2] == '*' && block[3] == 0)
        big_endian = false;
    else if (block[0] == 'M' && block[1] == 'M' && block[2] == 0 && block[3] == '*')
        big_endian = true;
    else
        return;
    nesting_guard guard(options);
    if (!guard.allowed()) return;
    // The byte allowance is started from the block's size before any directory is read.
    start_byte_allowance(options, block.size());
    // The caller's byte order is saved and restored after the walk, so it is unchanged when
    // scan_tiff returns.
    const bool saved = options.big_endian;
    options.big_endian = big_endian;
    const byte_block b(block, big_endian);
    walk w{options, b, file_offset, tags};
    // The 8-byte size check above keeps this read of the first directory's offset inside the
    // block.
    walk_chain(w, *b.u32(4), label);
    options.big_endian = saved;
}

// std::to_string receives the uint8 as a number, so 65 gives "65", not a character.
std::string to_text(std::uint8_t v) {
    return std::to_string(v);
}
std::string to_text(std::int8_t v) {
    return std::to_string(v);
}
std::string to_text(std::uint16_t v) {
    return std::to_string(v);
}
std::string to_text(std::int16_t v) {
    return std::to_string(v);
}
std::string to_text(std::uint32_t v) {
    return std::to_string(v);
}
std::string to_text(std::int32_t v) {
    return std::to_string(v);
}

// General format with 6 significant digits: 12.34 gives "12.34". The 32-character buffer is
// trimmed to what to_chars wrote, and a failed conversion gives empty text.
std::string to_text(float v) {
    std::string s(32, '\0');
    auto [end, ec] = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::general, 6);
    if (ec != std::errc{}) return {};
    s.resize(static_cast<std::size_t>(end - s.data()));
    return s;
}

std::string gps_rationals_text(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                               std::uint32_t e, std::uint32_t f) {
    // A zero denominator for degrees or minutes gives empty text. A zero seconds denominator is
    // accepted only with a zero numerator, and then counts as 0 seconds.
    if (b == 0 || d == 0 || (f == 0 && e != 0)) return {};
    using wide = unsigned __int128;
    // Whole degrees; the remainder a % b over b carries into minutes: minutes as the exact
    // fraction (c * b + 60 * (a % b) * d) / (d * b).
    const std::uint32_t degrees = a / b;
    // The 128-bit type keeps products of 32-bit words exact. With degrees 81/2 and minutes 15/2,
    // degrees are 40 and the minutes numerator is 15*2 + 60*1*2 = 150 over 4, which is 37 with
    // remainder 2. That remainder carries 2*60/4 = 30 seconds, giving "40,37,30".
    const wide minutes_num = wide{c} * b + wide{60} * (a % b) * d;
    const wide minutes_den = wide{d} * b;
    const auto minutes = static_cast<std::uint64_t>(minutes_num / minutes_den);
    const wide carried_num = (minutes_num % minutes_den) * 60;
    // The quotient and the remainder are converted separately, so only the fractional part of the
    // carried seconds is rounded to double.
    const double carried =
        static_cast<double>(carried_num / minutes_den) +
        static_cast<double>(carried_num % minutes_den) / static_cast<double>(minutes_den);
    // The total is then narrowed to float for to_text, which keeps about six significant digits.
    const double seconds = carried + (f == 0 ? 0.0 : static_cast<double>(e) / f);
    return std::to_string(degrees) + "," + std::to_string(minutes) + "," +
           to_text(static_cast<float>(seconds));
}

}  // namespace meta
