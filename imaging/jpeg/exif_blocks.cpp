/*
 * Locates the embedded JPEG thumbnail and the IFD0 Orientation entry inside Exif data by running a
 * formats::tiff_walker with a visitor that records what it meets. For the thumbnail, the walker
 * follows IFD0's chain and, through the visitor, the Exif and Interoperability directories, with
 * partial directories allowed and each entry visited once; the recorded offset and length are then
 * checked against the TIFF bytes. For orientation, only IFD0 is walked, and the entry's position
 * lets callers patch it in place with orientation_entry_bytes.
 */
#include "imaging/jpeg/exif_blocks.h"

#include <algorithm>
#include <cstdio>

#include "formats/tiff_tags.h"
#include "formats/tiff_walker.h"
#include "foundation/log.h"

namespace pix::jpeg {

namespace {

namespace tiff_tag = formats::tiff_tag;

// Tags 513 and 514 wherever the walk meets them (a later one replaces an earlier one); the
// Exif and Interoperability directories are walked where their pointers stand, when the
// directory there has entries.
class thumbnail_rule final : public formats::tiff_visitor {
  public:
    // Set after the walker is built, because the walker takes the rule in its constructor. entry
    // uses it to read value fields and to descend into sub-directories.
    formats::tiff_walker* walker = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;

    bool entry(const formats::tiff_entry& e, int) override {
        const std::uint32_t value = walker->value_field(e);
        if (e.tag == tiff_tag::jpeg_interchange_format) {
            offset = value;
        } else if (e.tag == tiff_tag::jpeg_interchange_format_length) {
            length = value;
        } else if (e.tag == tiff_tag::exif_ifd || e.tag == tiff_tag::interop_ifd) {
            const std::optional<std::uint16_t> count = walker->block().u16(value);
            // A sub-directory whose entry count is zero or cannot be read is skipped.
            if (count && *count != 0) walker->walk_chain(value, 0);
        }
        return true;
    }
};

// The first Orientation entry of a directory.
class orientation_rule final : public formats::tiff_visitor {
  public:
    std::optional<std::uint64_t> at;

    bool entry(const formats::tiff_entry& e, int) override {
        if (e.tag != tiff_tag::orientation) return true;
        at = e.at;
        // Returning false stops the walk at the first Orientation entry, so a later duplicate is
        // ignored.
        return false;
    }
};

}  // namespace

bool is_exif_payload(std::span<const std::uint8_t> payload) {
    return formats::jpeg_signature::opens(payload, formats::jpeg_signature::exif);
}

std::optional<thumbnail_location> find_exif_thumbnail(std::span<const std::uint8_t> payload) {
    if (!is_exif_payload(payload)) return std::nullopt;
    const std::span<const std::uint8_t> tiff = payload.subspan(exif_header_length);
    const std::optional<formats::tiff_header> header = formats::read_tiff_header(tiff);
    if (!header) return std::nullopt;

    // Directories may overlap in hostile data: each entry is read once, so the walk stays
    // linear in the payload's size.
    formats::walk_budget budget;
    thumbnail_rule rule;
    formats::tiff_walker walker(tiff, header->big_endian, budget, rule, 0,
                                {.partial_directories = true, .each_entry_once = true});
    rule.walker = &walker;
    walker.walk_chain(header->first_directory, 0);

    const std::size_t tiff_size = tiff.size();
    const std::uint32_t offset = rule.offset, length = rule.length;
    // A zero offset or length counts as no thumbnail, and an offset at or past the end of the TIFF
    // bytes is rejected.
    if (offset == 0 || length == 0 || offset >= tiff_size) return std::nullopt;
    // The length is cut to the bytes present, e.g. 1000 TIFF bytes, offset 900 and length 500 give
    // 100 usable bytes.
    std::size_t usable = std::min<std::size_t>(length, tiff_size - offset);
    if (tiff[offset] != 0xFF) {
        osb::log(osb::log_level::warning, "imaging", "Not a jpeg thumbnail");
        return std::nullopt;
    }
    // The offset counted from the TIFF header becomes one counted from the payload's start by
    // adding the Exif header length.
    return thumbnail_location{exif_header_length + offset, usable};
}

std::optional<orientation_entry> find_orientation_entry(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 12) return std::nullopt;
    const std::optional<formats::tiff_header> header = formats::read_tiff_header(tiff);
    if (!header) return std::nullopt;
    formats::walk_budget budget;
    orientation_rule rule;
    formats::tiff_walker walker(tiff, header->big_endian, budget, rule);
    (void)walker.walk_directory(header->first_directory, 0);  // IFD0 alone
    if (!rule.at) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(*rule.at);
    const bool big = header->big_endian;
    // A TIFF entry holds tag (2 bytes), type (2) and count (4), then the value field at +8.
    // Big-endian stores the high byte first, e.g. bytes 00 06 give value 6.
    std::uint8_t high = big ? tiff[at + 8] : tiff[at + 9];
    std::uint8_t low = big ? tiff[at + 9] : tiff[at + 8];
    // The type field sits 2 bytes into the entry, after the tag. A non-zero high byte makes the
    // value 0.
    return orientation_entry{at + 2, big, high == 0 ? low : 0u};
}

std::array<std::uint8_t, 10> orientation_entry_bytes(bool big_endian, unsigned orientation) {
    auto v = static_cast<std::uint8_t>(orientation & 0xFF);
    // Type 3 and count 1 in the file's byte order, then the value in the first two bytes of the
    // 4-byte value field. Only the low byte of orientation is kept, e.g. 0x105 writes 5.
    if (big_endian) return {0, 3, 0, 0, 0, 1, 0, v, 0, 0};
    return {3, 0, 1, 0, 0, 0, v, 0, 0, 0};
}

}  // namespace pix::jpeg
