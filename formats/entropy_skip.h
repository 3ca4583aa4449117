// formats::skip_entropy_coded: where the entropy-coded data after a JPEG start-of-scan ends.
#pragma once

#include <cstdint>

#include "formats/byte_block.h"

namespace formats {

// The position of the first FF at or after `from` that is followed neither by 00 (a stuffed
// FF) nor by a restart code D0..D7; an FF in the last byte counts as such. The data's size
// when there is none; `from` itself when it lies at or past the end.
std::uint64_t skip_entropy_coded(bytes_view data, std::uint64_t from);

// The same search done by the processor's widest vectors (the default), or narrower ones,
// which give the same answers; a width the processor lacks falls back to a narrower one.
enum class search_width { bytes, sse2, avx2 };
search_width widest_search_width();
std::uint64_t skip_entropy_coded(bytes_view data, std::uint64_t from, search_width width);

}  // namespace formats
