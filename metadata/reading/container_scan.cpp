// The walks over JPEG marker segments and PSD sections (scanner.h).
#include <cinttypes>
#include <cstdio>

#include "formats/jpeg_segments.h"
#include "formats/jpeg_signatures.h"
#include "foundation/log.h"
#include "metadata/reading/photoshop_scan.h"
#include "metadata/reading/scanner.h"
#include "metadata/reading/tiff_scan.h"
#include "metadata/xmp/xmp_scan.h"

namespace meta {
namespace {

namespace jpeg_signature = formats::jpeg_signature;

struct block_found {
    bool found = false;
    std::uint64_t at = 0;  // file offset of the block
    bytes_view bytes;
};

// The payload's block after a signature, when the payload holds the whole signature.
void take_after(block_found& block, bytes_view payload, std::uint64_t payload_at,
                std::size_t signature_length) {
    block.found = true;
    block.at = payload_at + signature_length;
    block.bytes = payload.subspan(signature_length);
}

}  // namespace

void scan_jpeg(scan_options& options, bytes_view file, tag_list& tags) {
    block_found exif, photoshop, xmp;

    formats::jpeg_segment_reader reader(file);
    formats::jpeg_segment s;
    while (reader.next(s)) {
        const bytes_view payload = s.payload;
        if (s.marker == formats::jpeg_marker::app1 &&
            (jpeg_signature::opens(payload, jpeg_signature::exif) ||
             jpeg_signature::opens(payload, jpeg_signature::exif_ff)))
            take_after(exif, payload, s.payload_at, jpeg_signature::exif.size());
        else if (s.marker == formats::jpeg_marker::app13 &&
                 jpeg_signature::opens(payload, jpeg_signature::photoshop))
            take_after(photoshop, payload, s.payload_at, jpeg_signature::photoshop.size());
        else if (s.marker == formats::jpeg_marker::app1 &&
                 jpeg_signature::opens(payload, xmp_segment_signature))
            take_after(xmp, payload, s.payload_at, xmp_segment_signature.size());
    }
    if (reader.end() == formats::jpeg_walk_end::invalid_marker)
        osb::log(osb::log_level::warning, "metadata", ", ** invalid JPEG marker **");
    const std::uint64_t end = file.size();
    const std::uint64_t p = reader.position();
    if (p != end)
        osb::logf(osb::log_level::warning, "metadata",
                  "** Unexpected end of JPEG markers at offset %" PRIu64 " (0x%" PRIX64
                  "), delta %" PRId64 " **",
                  p, p, signed_difference(end, p));

    if (exif.found && options.exif) scan_tiff(options, exif.bytes, exif.at, "JPEG Exif APP1", tags);
    if (photoshop.found) scan_photoshop_resources(options, photoshop.bytes, photoshop.at, tags);
    // The scan reports a packet it cannot parse; the other blocks' tags stand.
    if (xmp.found && options.xmp)
        (void)scan_xmp_packet(xmp.bytes, xmp.at, 0, "JPEG XMP APP1", tags);
}

void scan_psd(scan_options& options, bytes_view file, tag_list& tags) {
    // A 26-byte header, the colour-mode data (32-bit length C), then the image resources
    // (32-bit length R) at 34 + C.
    const byte_block b(file, true);
    auto colour_mode_length = b.u32(26);
    if (!colour_mode_length) return;
    const std::uint64_t resources_length_at = 30 + std::uint64_t{*colour_mode_length};
    auto resources_length = b.u32(resources_length_at);
    if (!resources_length) return;
    const std::uint64_t resources_at = resources_length_at + 4;
    scan_photoshop_resources(options, b.clamped(resources_at, *resources_length), resources_at,
                             tags);
}

}  // namespace meta
