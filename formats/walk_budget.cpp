/*
 * Keeps the set of directories already walked and the byte allowance of one read.
 */
#include "formats/walk_budget.h"

#include <algorithm>
#include <limits>

namespace formats {

namespace {
constexpr std::size_t small_visited_capacity = 32;
}

bool walk_budget::first_visit(std::uint64_t key) {
    if (directories() >= limits_.max_directories) return false;
    if (std::find(small_visited_.begin(), small_visited_.end(), key) != small_visited_.end())
        return false;
    // Keys go into the set only after the list is full, so a key never sits in both.
    if (small_visited_.size() < small_visited_capacity) {
        if (small_visited_.empty()) small_visited_.reserve(small_visited_capacity);
        small_visited_.push_back(key);
        return true;
    }
    return visited_.insert(key).second;
}

void walk_budget::start_bytes(std::uint64_t block_size) {
    if (depth_ != 1) return;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Guards against overflow by saturating. Example: 1000 bytes with reuse 4 allow 4000, and a
    // reuse of 0 allows none.
    bytes_left_ = limits_.byte_reuse != 0 && block_size > most / limits_.byte_reuse
                      ? most
                      : block_size * limits_.byte_reuse;
}

}  // namespace formats
