// formats::walk_budget: the limits one read of a file keeps while it walks the file's blocks
// and directories, so that a crafted file can make no walk loop, nest without end, or take
// the same bytes again and again. One budget serves every block of a read (a TIFF file, the
// Photoshop resources inside it, their Exif block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace formats {

struct walk_limits {
    // Deepest nesting of blocks and directory chains (a real file needs about five: TIFF,
    // Photoshop resources, their Exif block, its Exif and interoperability directories).
    int max_nesting = 16;
    // Most directories walked.
    std::size_t max_directories = 4096;
    // Most directory entries read.
    std::uint64_t max_entries = 1u << 16;
    // How many times over the bytes of the outermost block may be taken (copied into values
    // or handed to the walks of embedded blocks). A sound file takes each byte once, or twice
    // where a block lies inside another; entries and directories that share their data, as
    // crafted files do, would otherwise take the same bytes without end.
    std::uint64_t byte_reuse = 4;
};

class walk_budget {
  public:
    explicit walk_budget(walk_limits limits = {})
        : limits_(limits), entries_left_(limits.max_entries) {}

    const walk_limits& limits() const { return limits_; }

    // Counts one level of nesting while it lives; `allowed()` is false past the limit, and the
    // walk then leaves the block or chain alone.
    class nesting {
      public:
        explicit nesting(walk_budget& budget) : budget_(budget) { ++budget_.depth_; }
        ~nesting() { --budget_.depth_; }
        nesting(const nesting&) = delete;
        nesting& operator=(const nesting&) = delete;
        [[nodiscard]] bool allowed() const { return budget_.depth_ <= budget_.limits_.max_nesting; }

      private:
        walk_budget& budget_;
    };
    int depth() const { return depth_; }

    // True, and the directory remembered, when the directory at `key` (its offset in the file)
    // was not walked before and the directory limit is not reached.
    [[nodiscard]] bool first_visit(std::uint64_t key);
    std::size_t directories() const { return small_visited_.size() + visited_.size(); }

    // Takes one entry: false when none is left.
    [[nodiscard]] bool take_entry() {
        if (entries_left_ == 0) return false;
        --entries_left_;
        return true;
    }
    std::uint64_t entries_left() const { return entries_left_; }

    // Called by a block walk once its nesting is counted: the outermost walk (depth 1) sets
    // the byte allowance from its block's size.
    void start_bytes(std::uint64_t block_size);
    // Takes `wanted` bytes from the allowance: true when they were left.
    [[nodiscard]] bool take_bytes(std::uint64_t wanted) {
        if (wanted > bytes_left_) return false;
        bytes_left_ -= wanted;
        return true;
    }
    std::uint64_t bytes_left() const { return bytes_left_; }

  private:
    walk_limits limits_;
    int depth_ = 0;
    std::uint64_t entries_left_;
    std::uint64_t bytes_left_ = 0;
    // A read meets a handful of directories: they are looked up in a short list first, and
    // only a crafted file with many fills the set.
    std::vector<std::uint64_t> small_visited_;
    std::unordered_set<std::uint64_t> visited_;
};

}  // namespace formats
