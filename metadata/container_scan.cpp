// The walks over JPEG marker segments and PSD sections (scanner.h).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "metadata/entropy_skip.h"
#include "metadata/photoshop_scan.h"
#include "metadata/scanner.h"
#include "metadata/tiff_scan.h"
#include "metadata/xmp_scan.h"

namespace meta {
namespace {

// The last segment of each kind wins: take_after overwrites found, at and bytes, so a second Exif
// APP1 replaces the first.
struct block_found {
    bool found = false;
    std::uint64_t at = 0;  // file offset of the block
    bytes_view bytes;
};

bool starts_with(bytes_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The payload's block after a signature, when the payload holds the whole signature.
void take_after(block_found& block, bytes_view payload, std::uint64_t payload_at,
                std::size_t signature_length) {
    block.found = true;
    block.at = payload_at + signature_length;
    block.bytes = payload.subspan(signature_length);
}

// Built with an explicit length of 6 because the embedded zero byte would otherwise end the view;
// both Exif forms share that length, so take_after skips 6 either way.
constexpr std::string_view exif_signature("Exif\0\0", 6);
constexpr std::string_view exif_signature_ff("Exif\0\xFF", 6);
constexpr std::string_view photoshop_signature("Photoshop 3.0\0", 14);

}  // namespace

void scan_jpeg(scan_options& options, bytes_view file, tag_list& tags) {
    const byte_block b(file, true);
    const std::uint64_t end = b.size();
    // The XMP signature with its zero terminator appended, which the payload must hold before the
    // packet begins.
    const std::string xmp_signature = std::string(xmp_segment_signature) + '\0';
    block_found exif, photoshop, xmp;

    std::uint64_t p = 0;
    while (p < end) {
        auto marker = b.u16(p);
        if (!marker) break;
        const std::uint16_t m = *marker;
        // A fill byte: moving one byte lets FF FF E1 be read next as FF E1.
        if (m == 0xFFFF) {
            p += 1;
            continue;
        }
        // A first byte other than FF, or FF00, is no marker; the walk stops and the end check
        // below reports the offset as well.
        if (m <= 0xFF00) {
            std::printf(", ** invalid JPEG marker **\n");
            break;
        }
        // TEM, RST0 to RST7 and SOI have no length field, so only their two marker bytes are
        // skipped.
        if (m == 0xFF01 || (m >= 0xFFD0 && m <= 0xFFD8)) {
            p += 2;
            continue;
        }
        if (m == 0xFFD9) {
            p += 2;
            break;
        }
        auto length = b.u16(p + 2);
        if (!length) break;      // the length itself lies past the end
        if (*length < 2) break;  // a length shorter than itself
        const std::uint64_t payload_at = p + 4;
        // The length counts its own two bytes, so the payload is length - 2 bytes, clamped to the
        // block.
        const bytes_view payload = b.clamped(payload_at, *length - 2u);
        if (m == 0xFFE1 &&
            (starts_with(payload, exif_signature) || starts_with(payload, exif_signature_ff)))
            take_after(exif, payload, payload_at, exif_signature.size());
        else if (m == 0xFFED && starts_with(payload, photoshop_signature))
            take_after(photoshop, payload, payload_at, photoshop_signature.size());
        else if (m == 0xFFE1 && starts_with(payload, xmp_signature))
            take_after(xmp, payload, payload_at, xmp_signature.size());
        // Marker plus length: a segment at 2 with length 16 moves p to 2 + 16 + 2 = 20.
        p += std::uint64_t{*length} + 2;
        // After start-of-scan the compressed data has no segment structure, so the walk continues
        // from the offset skip_entropy_coded returns.
        if (m == 0xFFDA) p = skip_entropy_coded(file, p);
    }
    // Reached after a break or when a length overshoots the file; the delta is end - p and goes
    // negative on an overshoot.
    if (p != end)
        std::printf("** Unexpected end of JPEG markers at offset %" PRIu64 " (0x%" PRIX64
                    "), delta %" PRId64 " **\n\n",
                    p, p, signed_difference(end, p));

    // The scanners run after the walk on the remembered blocks; Photoshop resources are scanned
    // regardless of the options.
    if (exif.found && options.exif) scan_tiff(options, exif.bytes, exif.at, "JPEG Exif APP1", tags);
    if (photoshop.found) scan_photoshop_resources(options, photoshop.bytes, photoshop.at, tags);
    if (xmp.found && options.xmp) scan_xmp_packet(xmp.bytes, xmp.at, 0, "JPEG XMP APP1", tags);
}

void scan_psd(scan_options& options, bytes_view file, tag_list& tags) {
    // A 26-byte header, the colour-mode data (32-bit length C), then the image resources
    // (32-bit length R) at 34 + C.
    const byte_block b(file, true);
    auto colour_mode_length = b.u32(26);
    if (!colour_mode_length) return;
    // Computed in 64 bits so a huge C cannot wrap; with C = 0 the resources length is read at 30
    // and the resources start at 34.
    const std::uint64_t resources_length_at = 30 + std::uint64_t{*colour_mode_length};
    auto resources_length = b.u32(resources_length_at);
    if (!resources_length) return;
    const std::uint64_t resources_at = resources_length_at + 4;
    scan_photoshop_resources(options, b.clamped(resources_at, *resources_length), resources_at,
                             tags);
}

}  // namespace meta
