// The metadata readers' and writer's names for the bounds-checked byte reading of the format
// core (formats/byte_block.h).
#pragma once

#include "formats/byte_block.h"

namespace meta {

using formats::byte_block;
using formats::bytes_view;
using formats::saturating_add;
using formats::signed_difference;

}  // namespace meta
