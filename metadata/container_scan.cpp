// The walks over JPEG marker segments and PSD sections (scanner.h).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "metadata/photoshop_scan.h"
#include "metadata/scanner.h"
#include "metadata/tiff_scan.h"
#include "metadata/xmp_scan.h"

namespace meta {
namespace {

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

// The position of the next marker after entropy-coded data: the next FF that is not
// followed by 00 or a restart code D0..D7. Photo data holds a stuffed FF 00 every hundred
// bytes or so; the vector search tests sixteen positions at once for an FF and its next byte
// together, so that stuffed FFs cost no stop.
std::uint64_t skip_entropy_coded(bytes_view file, std::uint64_t p) {
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i zero = _mm_setzero_si128();
    const __m128i high_five = _mm_set1_epi8(static_cast<char>(0xF8));
    const __m128i restart = _mm_set1_epi8(static_cast<char>(0xD0));
    auto load = [&](std::uint64_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(file.data() + at));
    };
    while (p + 17 <= file.size()) {
        const __m128i here = load(p), next = load(p + 1);
        const __m128i data_ff = _mm_or_si128(
            _mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(_mm_and_si128(next, high_five), restart));
        const auto markers = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_andnot_si128(data_ff, _mm_cmpeq_epi8(here, ff))));
        if (markers != 0) return p + static_cast<unsigned>(__builtin_ctz(markers));
        p += 16;
    }
#endif
    while (p < file.size()) {
        const void* ff = std::memchr(file.data() + p, 0xFF, file.size() - p);
        if (!ff) return file.size();
        p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - file.data());
        if (p + 1 >= file.size()) return p;
        const std::uint8_t next = file[p + 1];
        if (next != 0x00 && (next < 0xD0 || next > 0xD7)) return p;
        p += 2;
    }
    return p;
}

constexpr std::string_view exif_signature("Exif\0\0", 6);
constexpr std::string_view exif_signature_ff("Exif\0\xFF", 6);
constexpr std::string_view photoshop_signature("Photoshop 3.0\0", 14);

}  // namespace

void scan_jpeg(scan_options& options, bytes_view file, tag_list& tags) {
    const byte_block b(file, true);
    const std::uint64_t end = b.size();
    const std::string xmp_signature = std::string(xmp_segment_signature) + '\0';
    block_found exif, photoshop, xmp;

    std::uint64_t p = 0;
    while (p < end) {
        auto marker = b.u16(p);
        if (!marker) break;
        const std::uint16_t m = *marker;
        if (m == 0xFFFF) {
            p += 1;
            continue;
        }
        if (m <= 0xFF00) {
            std::printf(", ** invalid JPEG marker **\n");
            break;
        }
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
        const bytes_view payload = b.clamped(payload_at, *length - 2u);
        if (m == 0xFFE1 &&
            (starts_with(payload, exif_signature) || starts_with(payload, exif_signature_ff)))
            take_after(exif, payload, payload_at, exif_signature.size());
        else if (m == 0xFFED && starts_with(payload, photoshop_signature))
            take_after(photoshop, payload, payload_at, photoshop_signature.size());
        else if (m == 0xFFE1 && starts_with(payload, xmp_signature))
            take_after(xmp, payload, payload_at, xmp_signature.size());
        p += std::uint64_t{*length} + 2;
        if (m == 0xFFDA) p = skip_entropy_coded(file, p);
    }
    if (p != end)
        std::printf("** Unexpected end of JPEG markers at offset %" PRIu64 " (0x%" PRIX64
                    "), delta %" PRId64 " **\n\n",
                    p, p, signed_difference(end, p));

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
    const std::uint64_t resources_length_at = 30 + std::uint64_t{*colour_mode_length};
    auto resources_length = b.u32(resources_length_at);
    if (!resources_length) return;
    const std::uint64_t resources_at = resources_length_at + 4;
    scan_photoshop_resources(options, b.clamped(resources_at, *resources_length), resources_at,
                             tags);
}

}  // namespace meta
