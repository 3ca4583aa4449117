// Decoded bitmaps kept in memory, so that a read that asks for the cache gets a
// copy instead of decoding the file again. An entry answers only the same read:
// the same path with the same wishes (size, pixel type, fast, orientation), while
// the file still has the size and modification time it had when it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>
#include <string>

#include "imaging/bitmap.h"

namespace pix {

// What a read asked for, beside the path.
struct cache_key {
    std::string path;
    int size = 0;
    int wanted_pixel_type = 0;
    int fast = 0;
    bool apply_orientation = true;

    friend bool operator==(const cache_key&, const cache_key&) = default;
};

// The file as it was when it was read.
struct file_stamp {
    std::uint64_t size = 0;
    timespec modified{};

    friend bool operator==(const file_stamp& a, const file_stamp& b) {
        return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

// The stamp of the file the path leads to (links followed); false when there is none.
[[nodiscard]] bool stamp_of(const std::string& path, file_stamp& out);

// What a read hands back besides the pixels.
struct cached_read_values {
    unsigned orientation = 1;
    double temperature = 5000.0;
};

// The cache: entries in the order they were added, at most `budget` bytes of
// pixels in all (the oldest go first to make room; a bitmap larger than the
// whole budget is not kept). Every operation takes the cache's lock.
class cache_memory_bitmap {
  public:
    static constexpr std::size_t default_budget = std::size_t{256} << 20;

    explicit cache_memory_bitmap(std::size_t budget = default_budget) : budget_(budget) {}
    virtual ~cache_memory_bitmap() = default;
    cache_memory_bitmap(const cache_memory_bitmap&) = delete;
    cache_memory_bitmap& operator=(const cache_memory_bitmap&) = delete;

    // Copies the entry for the key and stamp into `out` (its buffer reused when it
    // already has the entry's type and size) and its values into `values`; false,
    // with both untouched, when there is none.
    [[nodiscard]] bool find(const cache_key& key, const file_stamp& stamp, bitmap& out,
                            cached_read_values& values) const;
    // Keeps a copy of the bitmap (not an empty one) under the key and stamp,
    // replacing an entry of the same key.
    void add(const cache_key& key, const file_stamp& stamp, const bitmap& source,
             const cached_read_values& values);
    void clear();

    std::size_t entry_count() const;
    std::size_t bytes() const;  // the pixels kept
    std::size_t budget() const { return budget_; }

  private:
    struct entry {
        cache_key key;
        file_stamp stamp;
        bitmap pixels;
        cached_read_values values;
    };
    const std::size_t budget_;
    mutable std::mutex lock_;
    std::list<entry> entries_;  // oldest first
    std::size_t bytes_ = 0;
};

// The process-wide cache behind read_image's use_cache.
cache_memory_bitmap& bitmap_cache();

}  // namespace pix
