/*
 * Walks a block of Photoshop image resources once, keeping the last resource of each id it uses,
 * then scans them in a fixed order. The two Exif resources go to the TIFF walk, IPTC to the IIM
 * walk and XMP to the packet scan. A 16-byte IPTC digest is copied into the shared options
 * instead. The walk runs only when the options' nesting guard allows it, and IPTC and XMP data are
 * scanned only when take_bytes accepts their size.
 */
#include "metadata/reading/photoshop_scan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "formats/tiff_tags.h"
#include "foundation/log.h"
#include "metadata/reading/iptc_scan.h"
#include "metadata/reading/tiff_scan.h"
#include "metadata/xmp/xmp_scan.h"

namespace meta {
namespace {

// One remembered resource. at counts from the block's start; the file offset is added when it is
// scanned. A later resource with the same id replaces an earlier one.
struct resource {
    bool found = false;
    std::uint64_t at = 0;  // offset of the data in the block
    bytes_view data;       // cut at the block's end
};

constexpr std::uint8_t signature_8bim[4] = {'8', 'B', 'I', 'M'};

}  // namespace

void scan_photoshop_resources(scan_options& options, bytes_view block, std::uint64_t file_offset,
                              tag_list& tags) {
    nesting_guard guard(options);
    if (!guard.allowed()) return;
    start_byte_allowance(options, block.size());
    const byte_block b(block, true);
    resource exif1, exif3, iptc, xmp;

    std::uint64_t position = 0;
    while (position < b.size()) {
        // signature (4), id (2), name as a length byte and text padded to an even size,
        // data size (4), data padded to an even size
        auto signature = b.clamped(position, 4);
        auto id = b.u16(position + 4);
        auto name_length = b.u8(position + 6);
        // A header field that falls outside the block ends the walk; the warning below then
        // reports where it stopped.
        if (signature.size() < 4 || !id || !name_length) break;
        // The name field is the length byte plus the text, padded to an even size: length 0 takes
        // 2 bytes, length 3 takes 4.
        const std::uint64_t name_size = (std::uint64_t{*name_length} + 2) & ~std::uint64_t{1};
        auto data_size = b.u32(position + 6 + name_size);
        if (!data_size) break;
        const std::uint64_t data_at = position + 6 + name_size + 4;
        // Resources without the 8BIM signature are stepped over by their sizes but not used.
        if (std::equal(signature.begin(), signature.end(), signature_8bim)) {
            // clamped cuts the data at the block's end, so a stated size past the block keeps only
            // the bytes present.
            const resource found{true, data_at, b.clamped(data_at, *data_size)};
            switch (*id) {
                case formats::photoshop_resource::iptc:
                    iptc = found;
                    break;
                case formats::photoshop_resource::exif_1:
                    exif1 = found;
                    break;
                case formats::photoshop_resource::exif_3:
                    exif3 = found;
                    break;
                case formats::photoshop_resource::xmp:
                    xmp = found;
                    break;
                case formats::photoshop_resource::iptc_digest:
                    // Both the stated size and the bytes present must be 16, so a digest cut short
                    // is not taken.
                    if (*data_size == 16 && found.data.size() == 16) {
                        std::copy(found.data.begin(), found.data.end(),
                                  options.iptc_digest.begin());
                        options.has_iptc_digest = true;
                    }
                    break;
                default:
                    break;
            }
        }
        // Data is padded to an even size, so a size of 5 moves on 6 bytes; a size past the block
        // leaves position beyond its end and ends the loop.
        position = data_at + *data_size + (*data_size & 1u);
    }
    // A stop anywhere other than exactly at the block's end, short of it or past it, gets the
    // warning.
    if (position != b.size())
        osb::logf(osb::log_level::warning, "metadata",
                  "** Unexpected end of image resources, delta %" PRId64,
                  signed_difference(position, b.size()));

    // Exif 1 is scanned before Exif 3, so its tags come first in the list.
    if (exif1.found && options.exif)
        scan_tiff(options, exif1.data, file_offset + exif1.at, "PSIR #1058 (Exif 1)", tags);
    if (exif3.found && options.exif)
        scan_tiff(options, exif3.data, file_offset + exif3.at, "PSIR #1059 (Exif 3)", tags);
    if (iptc.found && options.iptc && take_bytes(options, iptc.data.size()))
        scan_iptc(iptc.data, tags);
    // The scan reports a packet it cannot parse; the other blocks' tags stand.
    if (xmp.found && options.xmp && take_bytes(options, xmp.data.size()))
        (void)scan_xmp_packet(xmp.data, file_offset + xmp.at, 0, "PSIR #1060", tags);
}

}  // namespace meta
