// Giving the heap's free memory back to the system once a loop has been idle a while after large
// work: the buffers of a large answer go back to the allocator, which keeps their pages for the
// next one unless asked.
#pragma once

#include <chrono>

#include "foundation/run_loop.h"

namespace osb {

// For a program whose large buffers (decoded pictures) come and go: from now on a buffer of
// several megabytes is mapped on its own and goes back to the system when freed, and the heap
// keeps at most a few megabytes free at its top. Without it the allocator raises both bounds
// as large buffers come and go, and the heap of the thread that made them keeps tens of
// megabytes after the last one, which no trim reaches. Call once at the start.
void keep_large_buffers_off_the_heap();

// Called on `loop` after large work: once `after` has passed without another call, the heap's
// free pages go back to the system (on the loop's thread).
void rest_heap_later(run_loop& loop, std::chrono::milliseconds after);

}  // namespace osb
