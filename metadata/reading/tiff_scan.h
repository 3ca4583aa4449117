// The walk over a TIFF structure (a TIFF file, a JPEG's Exif block, a Photoshop Exif
// resource): every entry of its directory chains and Exif, GPS and interoperability
// sub-directories becomes a tag; embedded IPTC, Photoshop and XMP blocks are handed on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/byte_block.h"
#include "metadata/reading/scan_options.h"
#include "metadata/tag.h"

namespace meta {

// Walks the block (which starts with its byte-order mark) and appends its tags. The label
// names the block ("TIFF file", "JPEG Exif APP1", ...) and decides the group of its tags;
// file_offset is where the block starts in its file, for messages. A block without a valid
// byte-order mark is ignored.
void scan_tiff(scan_options& options, bytes_view block, std::uint64_t file_offset,
               std::string_view label, tag_list& tags);

// The group that a block label gives its tags: "exif", "iptc", "xmp", "gps" or "tiff" (tested
// in this order by what the label contains), else empty.
std::string_view group_of_label(std::string_view label);

// Decimal texts of the value types of directory entries; the float form is "%g"-like with at
// most six significant digits, independent of the locale.
std::string to_text(std::uint8_t v);
std::string to_text(std::int8_t v);
std::string to_text(std::uint16_t v);
std::string to_text(std::int16_t v);
std::string to_text(std::uint32_t v);
std::string to_text(std::int32_t v);
std::string to_text(float v);

// Three GPS rationals a/b, c/d, e/f (degrees, minutes, seconds, or hours, minutes, seconds)
// as "whole,whole,seconds": fractional degrees carry into minutes and fractional minutes into
// seconds. Empty when b or d is 0, or f is 0 while e is not.
std::string gps_rationals_text(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                               std::uint32_t e, std::uint32_t f);

}  // namespace meta
