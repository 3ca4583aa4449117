// The raw worker's own small raw file (imaging/raw/worker/warm_up.dng, built in: a 32 x 24
// CFA DNG with a 160 x 120 JPEG preview and camera values), which a worker identifies and
// takes the thumbnail of as it starts, so that its first such job for the program finds
// LibRaw's and libjpeg's code, tables and heap already set up.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/posix_file.h"

namespace pix {

// The file's bytes.
[[nodiscard]] std::span<const std::uint8_t> raw_warm_up_bytes() noexcept;

// A memory file holding those bytes, for a decoder to read as it reads a photo's descriptor;
// empty when it cannot be made.
[[nodiscard]] osb::unique_fd raw_warm_up_file() noexcept;

}  // namespace pix
