// Setting a large heap block to zero without writing the pages the process does not hold: a
// block that asks for far more memory than anything ever writes there (a file that declares a
// huge picture and holds nothing) then costs no more than the pages that are written.
#pragma once

#include <cstddef>

namespace pix {

// Every byte of [block, block + bytes) becomes zero. Pages the process holds in memory are
// written; whole pages it does not hold (never written since the kernel gave them, or swapped
// out) are handed back to the kernel, which gives a zero-filled page at the next touch. The
// block must be private anonymous memory (the heap, or a stack for blocks of less than 64
// pages, which are always written).
void zero_heap_block(void* block, std::size_t bytes) noexcept;

}  // namespace pix
