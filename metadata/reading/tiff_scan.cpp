/*
 * Turns a TIFF-structured block into tags. scan_tiff reads the header, counts one nesting level,
 * starts the byte allowance and drives a formats::tiff_walker whose visitor is tag_reader. The
 * walker calls begin_directory, then entry for each entry, then end_directory; tag_reader makes
 * one tag per entry through value_text and notes sub-directory pointers and embedded IPTC,
 * Photoshop and XMP blocks. At each directory's end it walks the noted sub-directory chains and
 * hands the embedded blocks to their scanners, which share options.big_endian and options.budget
 * with this walk.
 */
#include "metadata/reading/tiff_scan.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "formats/tiff_tags.h"
#include "formats/tiff_walker.h"
#include "foundation/log.h"
#include "metadata/key_constants.h"
#include "metadata/reading/iptc_scan.h"
#include "metadata/reading/photoshop_scan.h"
#include "metadata/tag_table.h"
#include "metadata/xmp/xmp_scan.h"

namespace meta {
namespace {

using formats::tiff_entry;
namespace tiff_tag = formats::tiff_tag;

// The label of a sub-directory's chain, after the entry that points to it:
// "TIFF tag #34665 (Exif IFD)".
std::string pointer_label(std::uint16_t tag, std::string_view what) {
    return "TIFF tag #" + to_text(tag) + " (" + std::string(what) + ")";
}
// These labels are built once at namespace scope, and labels_ holds string_views into them.
// group_of_label gives the Exif label exif and the GPS label gps, because those words are tested
// before "TIF"; the interoperability label contains only "TIF" and gets tiff.
const std::string label_exif_ifd = pointer_label(tiff_tag::exif_ifd, "Exif IFD");
const std::string label_gps_ifd = pointer_label(tiff_tag::gps_ifd, "GPS Info IFD");
const std::string label_interop_ifd = pointer_label(tiff_tag::interop_ifd, "Interoperability IFD");

// An embedded block or sub-directory that a directory points to.
struct embedded {
    bool found = false;
    // For a sub-directory pointer this is the offset stored in the entry's value; for an embedded
    // block it is the entry's value offset, and bytes stays empty for pointers.
    std::uint64_t at = 0;  // offset in the block
    bytes_view bytes;      // the block's bytes (cut at the end of the enclosing block)
};

// The bytes up to the first zero byte as text, when the read's allowance still covers them;
// else empty.
std::string text_up_to_zero(scan_options& options, bytes_view bytes) {
    // The count stops at the first zero byte or at the view's end, so text without a terminator
    // takes all the bytes.
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    // Only the n text bytes are charged, not the zero byte; a refused charge gives empty text,
    // never a partial one.
    if (!take_bytes(options, n)) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

std::string rational_text(const byte_block& b, std::uint64_t at, bool is_signed) {
    auto n = b.u32(at);
    auto d = b.u32(at + 4);
    // Only a read past the block's end gives empty text. In the signed case the bits are
    // reinterpreted, so 0xFFFFFFFF over 2 prints "-1/2".
    if (!n || !d) return {};
    if (is_signed)
        return to_text(static_cast<std::int32_t>(*n)) + "/" +
               to_text(static_cast<std::int32_t>(*d));
    return to_text(*n) + "/" + to_text(*d);
}

// The user comment: an 8-byte character code, then (for "UNICODE") an optional byte-order
// mark, then the bytes up to the first zero byte.
std::string user_comment_text(scan_options& options, bytes_view data) {
    // Fewer than 8 bytes cannot hold the character code, so there is no text.
    if (data.size() < 8) return {};
    bytes_view code = data.first(8);
    bytes_view rest = data.subspan(8);
    static constexpr std::uint8_t unicode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
    // Only the "UNICODE" code with its zero byte drops a byte-order mark. Both orders are tested
    // one after the other, so FE FF followed by FF FE drops four bytes; other codes keep all their
    // bytes.
    if (std::equal(code.begin(), code.end(), unicode)) {
        if (rest.size() >= 2 && rest[0] == 0xFE && rest[1] == 0xFF) rest = rest.subspan(2);
        if (rest.size() >= 2 && rest[0] == 0xFF && rest[1] == 0xFE) rest = rest.subspan(2);
    }
    return text_up_to_zero(options, rest);
}

// Only single values become text, apart from ASCII text, the user comment and GPS triples of
// rationals; other counts and types give an empty value. Every read goes through byte_block, so an
// offset past the block gives empty text.
std::string value_text(scan_options& options, const byte_block& b, std::uint16_t number,
                       std::uint16_t type, std::uint32_t count, std::uint64_t at,
                       std::uint64_t size, bool gps_block) {
    switch (type) {
        case formats::tiff_byte:
        case formats::tiff_undefined:
            if (count == 1) return b.u8(at) ? to_text(*b.u8(at)) : std::string();
            if (type == formats::tiff_undefined && number == tiff_tag::user_comment)
                return user_comment_text(options, b.clamped(at, size));
            return {};
        case formats::tiff_sbyte:
            if (count == 1 && b.u8(at)) return to_text(static_cast<std::int8_t>(*b.u8(at)));
            return {};
        case formats::tiff_ascii:
            return text_up_to_zero(options, b.clamped(at, size));
        case formats::tiff_short:
        case formats::tiff_sshort:
            if (count != 1 || !b.u16(at)) return {};
            return type == formats::tiff_short ? to_text(*b.u16(at))
                                               : to_text(static_cast<std::int16_t>(*b.u16(at)));
        case formats::tiff_long:
        case formats::tiff_slong:
            if (count != 1 || !b.u32(at)) return {};
            return type == formats::tiff_long ? to_text(*b.u32(at))
                                              : to_text(static_cast<std::int32_t>(*b.u32(at)));
        case formats::tiff_rational:
            if (count == 1) return rational_text(b, at, false);
            // Only in a GPS directory does a count of three rationals become
            // "degrees,minutes,seconds". Six 32-bit words are read as a/b, c/d, e/f, and any word
            // past the block empties the value.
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
        case formats::tiff_srational:
            return count == 1 ? rational_text(b, at, true) : std::string();
        default:
            return {};
    }
}

// The chains of a TIFF block, as the walker numbers them.
enum chain : int { main_chain, exif_chain, gps_chain, interop_chain };

// Turns every entry of a block's directories into a tag; follows the Exif, GPS and
// interoperability directories and hands on the embedded blocks after each directory.
class tag_reader final : public formats::tiff_visitor {
  public:
    // The index of labels_ is the chain number: the main chain gets the caller's label, and the
    // sub-directories get the fixed labels above.
    tag_reader(scan_options& options, tag_list& tags, std::string_view label)
        : options_(options),
          tags_(tags),
          labels_{label, label_exif_ifd, label_gps_ifd, label_interop_ifd} {}

    // The walker is stored before the walk starts, because entry and end_directory reach the block
    // and the value bytes through walker_ without checking it.
    void walk(formats::tiff_walker& walker, std::uint64_t first) {
        walker_ = &walker;
        walker.walk_chain(first, main_chain);
    }

    // found_ is reset so that each directory hands on only the blocks its own entries point to.
    // The group and the GPS flag follow the chain's label, so a main chain labelled "JPEG Exif
    // APP1" gives exif tags.
    void begin_directory(std::uint64_t, std::uint16_t, int chain) override {
        found_ = {};
        group_ = group_of_label(labels_[chain]);
        gps_block_ = labels_[chain].find("GPS") != std::string_view::npos;
    }

    bool entry(const tiff_entry& e, int) override {
        const byte_block& b = walker_->block();
        std::uint16_t type = e.type;
        // Treated as BYTE, an XMP packet with a count above one takes the empty-value path in
        // value_text instead of charging the allowance for the whole packet as text.
        if (e.tag == tiff_tag::xmp && type == formats::tiff_ascii)
            type = formats::tiff_byte;  // no text value is made of the packet

        tag t;
        t.group = group_;
        t.id = to_text(e.tag);
        t.type = formats::tiff_type_name(type);

        // The pointer lambda records the 32-bit offset held in the entry's value, and an
        // unreadable value leaves it unfound. The data lambda records the value's own bytes.
        auto pointer = [&](embedded& found) {
            if (auto target = b.u32(e.value_at)) {
                found.found = true;
                found.at = *target;
            }
        };
        auto data = [&](embedded& found) {
            found.found = true;
            found.at = e.value_at;
            found.bytes = walker_->value_bytes(e);
        };
        // Block and pointer entries get no key but still become a tag with a type and a value. The
        // Exif and GPS pointers count as special only when that kind is asked for, and otherwise
        // are named like ordinary tags; the interoperability pointer is always noted.
        bool special = true;
        switch (e.tag) {
            case tiff_tag::iptc:
                data(found_.iptc);
                break;
            case tiff_tag::photoshop:
                data(found_.photoshop);
                break;
            case tiff_tag::xmp:
                data(found_.xmp);
                break;
            case tiff_tag::interop_ifd:
                pointer(found_.interop_ifd);
                break;
            case tiff_tag::exif_ifd:
                if (options_.exif)
                    pointer(found_.exif_ifd);
                else
                    special = false;
                break;
            case tiff_tag::gps_ifd:
                if (options_.gps)
                    pointer(found_.gps_ifd);
                else
                    special = false;
                break;
            default:
                special = false;
        }
        // GPS directories look their numbers up in the GPS table (1..30), and all other
        // directories use the TIFF table.
        if (!special)
            t.key = group_ == keys::group::gps ? gps_tag_name(e.tag) : tiff_tag_name(e.tag);
        t.value =
            value_text(options_, b, e.tag, type, e.count, e.value_at, e.value_size, gps_block_);
        tags_.push_back(std::move(t));
        return true;
    }

    void end_directory(std::uint64_t, int) override {
        // A copy is needed because the nested walk_chain calls below run begin_directory, which
        // resets found_; reading found_ after them would see the sub-directory's blocks instead.
        const found_blocks found = found_;
        const std::uint64_t file_offset = walker_->file_offset();
        // Sub-directories are walked before the embedded blocks are scanned, so their tags come
        // first in the list. The interoperability chain is followed whenever its pointer was
        // found.
        if (found.exif_ifd.found && options_.exif)
            walker_->walk_chain(found.exif_ifd.at, exif_chain);
        if (found.gps_ifd.found && options_.gps) walker_->walk_chain(found.gps_ifd.at, gps_chain);
        if (found.interop_ifd.found) walker_->walk_chain(found.interop_ifd.at, interop_chain);
        // Embedded blocks are walked while the read's allowance covers them: directories that
        // share one block do not walk it again and again.
        if (found.photoshop.found && take_bytes(options_, found.photoshop.bytes.size()))
            scan_photoshop_resources(options_, found.photoshop.bytes,
                                     file_offset + found.photoshop.at, tags_);
        // IPTC and XMP each need their option, while Photoshop resources are scanned without an
        // option check. The file offset plus the block's offset gives the block's place in the
        // file.
        if (found.iptc.found && options_.iptc && take_bytes(options_, found.iptc.bytes.size()))
            scan_iptc(found.iptc.bytes, tags_);
        // The scan reports a packet it cannot parse; the other blocks' tags stand.
        if (found.xmp.found && options_.xmp && take_bytes(options_, found.xmp.bytes.size()))
            (void)scan_xmp_packet(found.xmp.bytes, file_offset + found.xmp.at, 0, "TIFF tag #700",
                                  tags_);
    }

    // An invalid offset is logged in decimal and hexadecimal, and every other fault kind names the
    // chain by its label.
    void fault(formats::tiff_fault kind, std::uint64_t at, int chain) override {
        if (kind == formats::tiff_fault::invalid_offset) {
            osb::logf(osb::log_level::warning, "metadata",
                      "** Invalid IFD offset, %" PRIu64 " (0x%" PRIX64 ") **", at, at);
        } else {
            const std::string_view label = labels_[chain];
            osb::logf(osb::log_level::warning, "metadata",
                      "## Memory Outside Bounds error for \"%.*s\"", static_cast<int>(label.size()),
                      label.data());
        }
    }

  private:
    struct found_blocks {
        embedded exif_ifd, gps_ifd, interop_ifd, photoshop, iptc, xmp;
    };

    scan_options& options_;
    tag_list& tags_;
    // The caller's label is kept only as a view, so it must outlive the reader.
    std::string_view labels_[4];
    formats::tiff_walker* walker_ = nullptr;
    found_blocks found_;
    std::string_view group_;
    bool gps_block_ = false;
};

}  // namespace

// The order matters: "TIFF tag #34665 (Exif IFD)" contains both "Exif" and "TIF" and gets exif
// because "Exif" is tested first.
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
    const std::optional<formats::tiff_header> header = formats::read_tiff_header(block);
    // A block without a readable header adds nothing and uses no nesting level.
    if (!header) return;
    // The guard lives until the function returns, so blocks scanned from end_directory count one
    // level deeper.
    nesting_guard guard(options);
    if (!guard.allowed()) return;
    start_byte_allowance(options, block.size());
    // The byte order is saved and restored so that a nested TIFF block with another order leaves
    // the outer walk's order in place.
    const bool saved = options.big_endian;
    options.big_endian = header->big_endian;
    tag_reader reader(options, tags, label);
    formats::tiff_walker walker(block, header->big_endian, options.budget, reader, file_offset);
    reader.walk(walker, header->first_directory);
    options.big_endian = saved;
}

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

std::string to_text(float v) {
    // Thirty-two characters hold any float in general form with six digits; for example,
    // "-1.17549e-38" takes 12. A to_chars failure gives empty text.
    std::string s(32, '\0');
    auto [end, ec] = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::general, 6);
    if (ec != std::errc{}) return {};
    s.resize(static_cast<std::size_t>(end - s.data()));
    return s;
}

std::string gps_rationals_text(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                               std::uint32_t e, std::uint32_t f) {
    // A zero denominator for degrees or minutes cannot be divided. When e and f are both 0, the
    // seconds part reads as 0.
    if (b == 0 || d == 0 || (f == 0 && e != 0)) return {};
    using wide = unsigned __int128;
    // Whole degrees; the remainder a % b over b carries into minutes: minutes as the exact
    // fraction (c * b + 60 * (a % b) * d) / (d * b).
    const std::uint32_t degrees = a / b;
    // 128-bit arithmetic keeps c*b and 60*(a%b)*d exact. For example, 10/4, 15/2, 30/1 give 2
    // degrees, 300/8 = 37 minutes with remainder 4, which carries 4*60/8 = 30 seconds, plus 30
    // gives "2,37,60"; seconds are not carried back into minutes.
    const wide minutes_num = wide{c} * b + wide{60} * (a % b) * d;
    const wide minutes_den = wide{d} * b;
    const auto minutes = static_cast<std::uint64_t>(minutes_num / minutes_den);
    const wide carried_num = (minutes_num % minutes_den) * 60;
    // The whole part and the remainder are converted separately, so a large quotient does not lose
    // the fraction's precision in one double division.
    const double carried =
        static_cast<double>(carried_num / minutes_den) +
        static_cast<double>(carried_num % minutes_den) / static_cast<double>(minutes_den);
    const double seconds = carried + (f == 0 ? 0.0 : static_cast<double>(e) / f);
    return std::to_string(degrees) + "," + std::to_string(minutes) + "," +
           to_text(static_cast<float>(seconds));
}

}  // namespace meta
