/*
 * Keeps decoded bitmaps keyed by path and read wishes, each checked against the file's size and
 * modification time from stat. `find` copies a matching entry out under the lock. `add` copies the
 * bitmap before taking the lock, then evicts the oldest entries until the new one fits the budget.
 * The shared state is the entry list and `bytes_`, which always equals the sum of the entries'
 * total bytes; every member touches both only under `lock_`.
 */
#include "imaging/bitmap_cache.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

namespace pix {

bool stamp_of(const std::string& path, file_stamp& out) {
    struct stat info {};
    // Anything but a regular file (a directory, a device) gives no stamp, so it is never cached.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    out.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds are both compared, so a rewrite within the same second still misses.
    out.modified = info.st_mtim;
    return true;
}

bool cache_memory_bitmap::find(const cache_key& key, const file_stamp& stamp, bitmap& out,
                               cached_read_values& values) const {
    const std::lock_guard<std::mutex> hold(lock_);
    for (const entry& e : entries_) {
        if (!(e.key == key)) continue;
        // `add` keeps keys unique, so a first match with a different stamp means no entry can
        // answer.
        if (!(e.stamp == stamp)) return false;
        const bitmap& p = e.pixels;
        if (out.empty() || out.type() != p.type() || out.width() != p.width() ||
            out.height() != p.height()) {
            bitmap copy;
            if (!copy.layout(p.type(), p.width(), p.height())) return false;
            out = std::move(copy);
        }
        std::memcpy(out.pixels(), p.pixels(), p.total_bytes());
        values = e.values;
        return true;
    }
    return false;
}

void cache_memory_bitmap::add(const cache_key& key, const file_stamp& stamp, const bitmap& source,
                              const cached_read_values& values) {
    // Rejecting a bitmap larger than the budget also guarantees the eviction loop below ends with
    // room.
    if (source.empty() || source.total_bytes() > budget_) return;
    entry fresh{key, stamp, bitmap{}, values};
    if (!fresh.pixels.copy_from(source)) return;  // no memory: nothing is kept
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            // The old entry of the same key goes first so its bytes do not force needless
            // evictions.
            bytes_ -= it->pixels.total_bytes();
            entries_.erase(it);
            break;
        }
    }
    // Oldest first, e.g. budget 100 with entries of 40 and 30: adding 50 drops the 40 (70 + 50 >
    // 100), leaving 80.
    while (!entries_.empty() && bytes_ + source.total_bytes() > budget_) {
        bytes_ -= entries_.front().pixels.total_bytes();
        entries_.pop_front();
    }
    try {
        entries_.push_back(std::move(fresh));
    } catch (const std::bad_alloc&) {
        // The evictions stand, but `bytes_` stays equal to what the list holds.
        return;
    }
    bytes_ += entries_.back().pixels.total_bytes();
}

void cache_memory_bitmap::clear() {
    const std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
    bytes_ = 0;
}

std::size_t cache_memory_bitmap::entry_count() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return entries_.size();
}

std::size_t cache_memory_bitmap::bytes() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}

cache_memory_bitmap& bitmap_cache() {
    // Built once, on first use, with the default budget of 256 MiB.
    static cache_memory_bitmap cache;
    return cache;
}

}  // namespace pix
