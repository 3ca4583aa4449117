// Pixel buffers in shared memory, so that a picture made in one process reaches another
// without a copy: each buffer is a memory file (memfd) of its own, mapped whole. The raw
// worker hands its results over this way (raw_worker_pool.h); the receiving process maps the
// same file and owns the mapping like any other buffer of the library (free_buffer undoes
// it).
#pragma once

#include <cstddef>

#include "imaging/bitmap.h"

namespace pix {

// From now on, allocate_buffer gives buffers of at least `threshold` bytes in shared memory
// (0: never, the default). Meant to be set once, before the process allocates pictures.
void share_buffers_from(std::size_t threshold) noexcept;
// Whether allocate_buffer gives a buffer of n bytes in shared memory.
[[nodiscard]] bool shares_buffer_of(std::size_t n) noexcept;

// A buffer of n bytes in a memory file of its own, its pages already in place; null when
// the memory is refused.
buffer_ptr allocate_shared_buffer(std::size_t n) noexcept;

// The memory file behind a buffer of allocate_shared_buffer, sealed from here on against
// growing and shrinking (its bytes stay writable); -1 for any other buffer.
[[nodiscard]] int seal_shared_buffer(const void* buffer) noexcept;

// Maps `bytes` bytes of a memory file another process sealed with seal_shared_buffer as a
// buffer this process owns (the descriptor is closed either way); null when the file is not
// sealed against shrinking, is shorter than `bytes`, or cannot be mapped.
buffer_ptr map_shared_buffer(int fd, std::size_t bytes) noexcept;

// Unmaps a buffer of allocate_shared_buffer or map_shared_buffer; false for any other.
bool free_shared_buffer(void* buffer) noexcept;

}  // namespace pix
