// The name tables of the readers: TIFF and Exif tag numbers, GPS tag numbers and IPTC IIM
// record-2 dataset numbers to the keys their tags carry.
#pragma once

#include <cstdint>
#include <string_view>

namespace meta {

// The name of a TIFF or Exif tag number (the first row with that number); empty when unknown.
std::string_view tiff_tag_name(std::uint32_t number);
// The name of a GPS tag number 1..30; empty otherwise (the version, tag 0, has no name).
std::string_view gps_tag_name(std::uint32_t number);
// The display key of an IIM dataset number of record 2; empty when unknown.
std::string_view iptc_dataset_key(std::uint32_t number);

}  // namespace meta
