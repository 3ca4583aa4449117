// The signatures that open the payloads of the JPEG application segments holding metadata:
// the Exif block of an APP1 segment and the Photoshop image resources of an APP13 segment.
// Imaging's and metadata's readers and the metadata writer know the segments by them. (The
// XMP segments' signatures are made from the namespace URIs: metadata/xmp/xmp_namespaces.h.)
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/byte_block.h"

namespace formats::jpeg_signature {

// "Exif" and two zero bytes, before the TIFF structure.
inline constexpr std::string_view exif{"Exif\0\0", 6};
// The form some writers make, ending with FF instead of the second zero.
inline constexpr std::string_view exif_ff{"Exif\0\xFF", 6};
// "Photoshop 3.0" and a zero byte, before the image resources.
inline constexpr std::string_view photoshop{"Photoshop 3.0\0", 14};

// A signature's bytes, as a segment is written with them.
inline bytes_view bytes_of(std::string_view signature) {
    return {reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()};
}

// True when the payload begins with the whole signature.
[[nodiscard]] inline bool opens(bytes_view payload, std::string_view signature) {
    return payload.size() >= signature.size() &&
           std::memcmp(payload.data(), signature.data(), signature.size()) == 0;
}

}  // namespace formats::jpeg_signature
