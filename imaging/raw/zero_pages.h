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

// Every byte of [block, block + bytes) becomes zero, none written where the block holds many
// pages: its whole pages are handed back to the kernel, written or not, and each is a
// zero-filled page at its next touch; the ends are written. Made for the stack below the
// caller's frame, whose pages a job may touch in part: what was written there goes, and what
// was never touched costs nothing. Parts of the block that are not mapped (a stack not yet
// grown that far) read as zeros when they come to be.
void zero_stack_block(void* block, std::size_t bytes) noexcept;

}  // namespace pix
