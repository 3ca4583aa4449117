// The bound on a raw decoder run's reads past the end of its file.
#include "imaging/raw/raw_past_end.h"

#include <algorithm>
#include <atomic>

namespace pix {

namespace {

constexpr past_end_reads defaults{};
std::atomic<std::uint64_t> least{defaults.least};
std::atomic<std::uint64_t> most{defaults.most};

}  // namespace

past_end_reads set_past_end_reads(past_end_reads bound) {
    const past_end_reads before{least.exchange(bound.least), most.exchange(bound.most)};
    return before;
}

std::uint64_t past_end_read_limit(std::uint64_t file_bytes) {
    const std::uint64_t low = least.load();
    return std::max(low, std::min(file_bytes, most.load()));
}

}  // namespace pix
