// The memory stream: reads and writes bounded by the buffer, geometric growth of a block that
// grows in place once large.
#include "foundation/mem_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace osb {

namespace {

// The part of [offset, offset + length) inside a block of block_size bytes.
std::int64_t inside(std::size_t block_size, std::size_t offset, std::int64_t length) {
    // Example: block_size 100, offset 30, length 200 gives 70. An offset at or past the end, or a
    // non-positive length, gives 0.
    if (length <= 0 || offset >= block_size) return 0;
    return static_cast<std::int64_t>(
        std::min(static_cast<std::uint64_t>(block_size - offset),
                 static_cast<std::uint64_t>(length)));
}

}  // namespace

// Called last by every open, after the buffer fields are set: length_ is the capacity, and size
// starts equal to it.
void mem_stream::opened_with(std::int64_t length) {
    length_ = length;
    opened.set(true);
    writable.set(true);
    seekable.set(true);
    position.set(0);
    size.set(length);
    increment.set(1024);
}

void mem_stream::open() {
    owned_ = {};
    borrowed_ = {};
    start_ = 0;
    owns_ = false;
    growable.set(true);
    opened_with(0);
}

void mem_stream::open_size(std::int64_t n) {
    n = std::max<std::int64_t>(n, 0);
    borrowed_ = {};
    start_ = 0;
    owned_ = byte_block();
    // If the allocation fails the stream still opens, owned and growable, but with size 0.
    if (!owned_.resize(static_cast<std::size_t>(n))) n = 0;
    owns_ = true;
    growable.set(true);
    opened_with(n);
}

void mem_stream::open_buffer(std::span<char> bytes, std::size_t offset, std::int64_t length) {
    owned_ = {};
    borrowed_ = bytes;
    // The start is clamped to the span, so an offset past its end opens an empty stream at its end
    // rather than pointing outside it.
    start_ = std::min(offset, bytes.size());
    owns_ = false;
    growable.set(false);
    opened_with(inside(bytes.size(), offset, length));
}

void mem_stream::open_buffer(std::vector<char>&& block, std::size_t offset, std::int64_t length) {
    open_buffer(byte_block(std::move(block)), offset, length);
}

void mem_stream::open_buffer(byte_block&& block, std::size_t offset, std::int64_t length) {
    // The readable length is computed before the move, because block is empty afterwards.
    const std::int64_t n = inside(block.size(), offset, length);
    owned_ = std::move(block);
    borrowed_ = {};
    start_ = std::min(offset, owned_.size());
    owns_ = true;
    growable.set(true);
    opened_with(n);
}

std::span<const char> mem_stream::contents() const {
    const char* base = owns_ ? owned_.data() : borrowed_.data();
    if (base == nullptr || size.value <= 0) return {};
    // The span is clamped to the capacity, so it never reaches past the buffer even if size were
    // larger.
    return {base + start_, static_cast<std::size_t>(std::min(size.value, length_))};
}

std::vector<char> mem_stream::take_buffer() {
    // The vector is handed over without a copy only when the stream owns an unmapped block that
    // starts at 0; otherwise the bytes are copied and take_block then empties the stream.
    if (owns_ && start_ == 0 && !owned_.mapped()) return take_block().release_vector();
    const std::span<const char> bytes = contents();
    std::vector<char> block(bytes.begin(), bytes.end());
    take_block();
    return block;
}

byte_block mem_stream::take_block() {
    const std::int64_t n = std::max<std::int64_t>(std::min(size.value, length_), 0);
    byte_block block;
    // An owned block that starts at 0 is moved out and cut to size. Otherwise, with a borrowed
    // span or an offset start, the bytes are copied into a fresh block; if that allocation fails,
    // an empty block is returned.
    if (owns_ && start_ == 0) {
        block = std::move(owned_);
        (void)block.resize(static_cast<std::size_t>(n));  // shrinking never fails
    } else if (n > 0 && block.resize(static_cast<std::size_t>(n))) {
        std::memcpy(block.data(), contents().data(), static_cast<std::size_t>(n));
    }
    owned_ = {};
    borrowed_ = {};
    start_ = 0;
    length_ = 0;
    owns_ = false;
    position.set(0);
    size.set(0);
    return block;
}

bool mem_stream::seek(std::int64_t offset, int whence) {
    if (!seekable.value) return false;
    std::int64_t from = 0;
    switch (whence) {
        case seek_start: from = 0; break;
        case seek_current: from = position.value; break;
        case seek_end: from = size.value; break;
        default: return false;
    }
    std::int64_t to = 0;
    // The add is checked for overflow, so a huge offset fails instead of wrapping to a small or
    // negative position.
    if (__builtin_add_overflow(from, offset, &to) || to < 0) return false;
    position.set(to);
    return true;
}

std::int64_t mem_stream::read(std::span<char> buffer, std::size_t offset, std::int64_t count) {
    count = clamp_count(buffer.size(), offset, count);
    // Bounded by the smaller of size and capacity. With size 10 and position 12, left is -2 and
    // nothing is read.
    const std::int64_t left = std::min(size.value, length_) - position.value;
    const std::int64_t n = std::min(count, std::max<std::int64_t>(left, 0));
    if (n <= 0) return 0;
    const char* base = owns_ ? owned_.data() : borrowed_.data();
    std::memcpy(buffer.data() + offset, base + start_ + position.value,
                static_cast<std::size_t>(n));
    position.set(position.value + n);
    return n;
}

bool mem_stream::grow_to(std::int64_t needed) {
    // Geometric growth keeps many small writes linear in total.
    std::int64_t capacity = needed;
    if (__builtin_add_overflow(needed, std::max<std::int64_t>(increment.value, 0), &capacity))
        capacity = needed;
    // Example: needed 4100 with increment 1024 gives 5124, but a capacity of 4096 raises it to
    // 6144, so repeated growth multiplies by at least 1.5.
    capacity = std::max(capacity, length_ + length_ / 2);
    const std::int64_t keep = std::max<std::int64_t>(std::min(size.value, length_), 0);
    if (!owns_) {
        // Take the bytes over from the caller's memory into a buffer of the stream's own.
        byte_block copy;
        if (!copy.resize(static_cast<std::size_t>(capacity))) return false;
        if (keep > 0) std::memcpy(copy.data(), borrowed_.data() + start_,
                                  static_cast<std::size_t>(keep));
        owned_ = std::move(copy);
        borrowed_ = {};
        owns_ = true;
    } else {
        // With an offset start, the kept bytes are slid down and the block first cut to them, so
        // the following resize only has to keep keep bytes.
        if (start_ != 0) {
            // The bytes before the start are dropped; the kept ones move to the front.
            if (keep > 0) std::memmove(owned_.data(), owned_.data() + start_,
                                       static_cast<std::size_t>(keep));
            start_ = 0;
            length_ = keep;
            if (!owned_.resize(static_cast<std::size_t>(keep))) return false;
        }
        if (!owned_.resize(static_cast<std::size_t>(capacity))) return false;
    }
    start_ = 0;
    length_ = capacity;
    return true;
}

std::int64_t mem_stream::write(std::span<const char> buffer, std::size_t offset,
                               std::int64_t count) {
    count = clamp_count(buffer.size(), offset, count);
    if (count == 0) return 0;
    std::int64_t end = 0;
    if (__builtin_add_overflow(position.value, count, &end)) return 0;
    std::int64_t n = count;
    if (growable.value) {
        // Growth happens only when the write ends past capacity; a write inside the capacity but
        // past size just advances size.
        if (end > length_ && !grow_to(end)) return 0;
    } else {
        // A fixed buffer accepts only bytes before size: with size 8, position 6 and count 5, two
        // bytes are written.
        n = std::min(count, std::max<std::int64_t>(size.value - position.value, 0));
        if (n == 0) return 0;
        end = position.value + n;
    }
    char* base = owns_ ? owned_.data() : borrowed_.data();
    // Bytes between the old size and the position were never written: they read as zeros.
    if (position.value > size.value)
        std::memset(base + start_ + size.value, 0,
                    static_cast<std::size_t>(position.value - size.value));
    std::memcpy(base + start_ + position.value, buffer.data() + offset,
                static_cast<std::size_t>(n));
    position.set(end);
    size.set(std::max(size.value, end));
    return n;
}

}  // namespace osb
