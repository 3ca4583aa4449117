// The largest picture a raw job can need.
#include "imaging/raw/raw_picture_need.h"

#include <algorithm>

namespace pix {

namespace {

// A preview scaled by an eighth, the JPEG reader's smallest scale, of a 256-megapixel one.
constexpr std::uint64_t most_scaled_preview_pixels = std::uint64_t{1} << 22;
constexpr std::uint64_t thumbnail_bytes_per_pixel = 3;

}  // namespace

std::uint64_t raw_picture_need(const raw_job_request& request,
                               std::uint64_t most_answer_bytes) noexcept {
    switch (request.job) {
        case raw_job::identify:
            return 0;
        case raw_job::thumbnail:
            if (request.size > 0) {
                // Past a million pixels a side, more than any answer holds (and no overflow).
                const auto size = std::min<std::uint64_t>(request.size, 1u << 20);
                const std::uint64_t pixels =
                    std::max((2 * size) * (8 * size), most_scaled_preview_pixels);
                return std::min(pixels * thumbnail_bytes_per_pixel, most_answer_bytes);
            }
            return most_answer_bytes;
        case raw_job::decode:
            return most_answer_bytes;
    }
    return 0;
}

}  // namespace pix
