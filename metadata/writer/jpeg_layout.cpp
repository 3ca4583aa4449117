#include "metadata/writer/jpeg_layout.h"

#include <algorithm>
#include <string_view>

namespace meta {
namespace {

constexpr std::string_view xmp_signature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view extended_xmp_signature("http://ns.adobe.com/xmp/extension/\0", 35);
// Some writers end the Exif signature with FF instead of the second zero.
constexpr std::uint8_t exif_signature_ff[] = {'E', 'x', 'i', 'f', 0, 0xFF};

template <typename Signature>
bool starts_with(bytes_view payload, const Signature& signature) {
    const auto n = std::size(signature);
    return payload.size() >= n &&
           std::equal(std::begin(signature), std::end(signature), payload.begin(),
                      [](auto a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

void classify(jpeg_segment& s, bytes_view payload) {
    if (s.marker == 0xE1 &&
        (starts_with(payload, exif_segment_signature) || starts_with(payload, exif_signature_ff))) {
        s.role = jpeg_role::exif;
        s.block = payload.subspan(std::size(exif_segment_signature));
    } else if (s.marker == 0xE1 && starts_with(payload, xmp_signature)) {
        s.role = jpeg_role::xmp;
        s.block = payload.subspan(xmp_signature.size());
    } else if (s.marker == 0xE1 && starts_with(payload, extended_xmp_signature)) {
        s.role = jpeg_role::extended_xmp;
    } else if (s.marker == 0xED && starts_with(payload, photoshop_segment_signature)) {
        s.role = jpeg_role::photoshop;
        s.block = payload.subspan(std::size(photoshop_segment_signature));
    }
}

}  // namespace

std::optional<jpeg_layout> read_jpeg_layout(bytes_view file) {
    const byte_block b(file, true);
    if (b.u16(0) != 0xFFD8 || b.u8(2) != 0xFF) return std::nullopt;
    jpeg_layout layout;
    std::uint64_t p = 2;
    for (;;) {
        std::uint64_t marker_at = p;
        while (b.u8(marker_at) == 0xFF && b.u8(marker_at + 1) == 0xFF) ++marker_at;  // fill bytes
        const auto marker = b.u16(marker_at);
        if (!marker || (*marker >> 8) != 0xFF) break;
        const std::uint8_t code = *marker & 0xFF;
        // Start of scan, end of image, markers without a length, and reserved codes end the
        // walk: what follows is carried over as it is.
        if (code == 0xDA || code == 0xD9 || code == 0x01 || code == 0x00 ||
            (code >= 0xD0 && code <= 0xD8))
            break;
        const auto length = b.u16(marker_at + 2);
        if (!length || *length < 2 || !b.fits(marker_at + 2, *length)) return std::nullopt;
        jpeg_segment s;
        s.at = marker_at;
        s.size = 2 + std::uint64_t{*length};
        s.marker = code;
        classify(s, file.subspan(marker_at + 4, *length - 2u));
        layout.segments.push_back(s);
        p = marker_at + s.size;
        layout.body_at = p;
    }
    return layout;
}

}  // namespace meta
