// Readers of the Exif APP1 payload of JPEG files ("Exif" 0 0 and a TIFF
// structure): where the embedded JPEG thumbnail lies and where the Orientation
// entry of the first image directory stands. Every read stays inside the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg_signatures.h"

namespace pix::jpeg {

constexpr std::size_t exif_header_length = formats::jpeg_signature::exif.size();

// True when the payload starts with "Exif" 0 0.
[[nodiscard]] bool is_exif_payload(std::span<const std::uint8_t> payload);

// The thumbnail's bytes within the payload (offsets counted from the payload's
// first byte), found through tags 513 and 514 in IFD0's chain and the Exif and
// Interoperability sub-directories; the length is cut to the bytes present.
// None when absent, malformed, or not starting with 0xFF (then "Not a jpeg
// thumbnail" is printed on standard output).
struct thumbnail_location {
    std::size_t offset = 0;
    std::size_t length = 0;
};
[[nodiscard]] std::optional<thumbnail_location> find_exif_thumbnail(
    std::span<const std::uint8_t> payload);

// The Orientation entry (tag 274) of IFD0.
struct orientation_entry {
    std::size_t type_field = 0;  // offset of the entry's type field within the TIFF structure
    bool big_endian = false;
    unsigned value = 0;  // the low byte; 0 when the high byte is not 0
};
// `tiff` is the TIFF structure (the payload after "Exif" 0 0).
[[nodiscard]] std::optional<orientation_entry> find_orientation_entry(
    std::span<const std::uint8_t> tiff);

// The 10 bytes that replace an Orientation entry from its type field on:
// type 3 (SHORT), count 1, the value's low byte and two zero bytes.
std::array<std::uint8_t, 10> orientation_entry_bytes(bool big_endian, unsigned orientation);

}  // namespace pix::jpeg
