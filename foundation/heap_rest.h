// Giving the heap's free memory back to the system once a loop has been idle a while after large
// work: the buffers of a large answer go back to the allocator, which keeps their pages for the
// next one, as it should during a burst, but also long after it.
#pragma once

#include <chrono>

#include "foundation/run_loop.h"

namespace osb {

// From now on every thread allocates from the one heap, the only one whose free top a trim
// gives back: the threads that decode, scale and encode a picture in bands would otherwise
// each leave tens of megabytes in a heap of their own. Call at the start, before threads.
void share_one_heap();

// Called on `loop` after large work: once `after` has passed without another call, the heap's
// free memory goes back to the system.
void rest_heap_later(run_loop& loop, std::chrono::milliseconds after);

}  // namespace osb
