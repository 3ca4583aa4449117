// The largest picture a raw job can need, known alike to the program and to its workers: a
// worker gives none larger, and the program reads none larger before it converts or scales it.
#pragma once

#include <cstdint>

#include "imaging/raw/raw_worker_protocol.h"

namespace pix {

// In bytes, never more than `most_answer_bytes`: none for an identification; for a thumbnail
// asked at a size, the camera's preview as the JPEG reader scales it toward that size (at most
// twice the size high and four times that wide, or 4 megapixels for a preview too large to
// come that close, in RGB 8-bit); for a thumbnail of no size and for a decode, the largest
// answer.
[[nodiscard]] std::uint64_t raw_picture_need(const raw_job_request& request,
                                             std::uint64_t most_answer_bytes) noexcept;

}  // namespace pix
