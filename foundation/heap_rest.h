// Giving the heap's free memory back to the system once a loop has been idle a while after large
// work: the buffers of a large answer go back to the allocator, which keeps their pages for the
// next one, as it should while a person browses, but not for ever.
#pragma once

#include <chrono>
#include <cstddef>

#include "foundation/run_loop.h"

namespace osb {

// How long memory kept for the next picture waits before it goes back: long enough that a
// person browsing at a person's pace never meets the rest (the next picture would pay for its
// memory again); but memory past a large picture's worth (a raw's buffers, which a screen image
// of a JPEG never needs) goes back soon, so the program at rest stays small.
inline constexpr std::chrono::milliseconds long_heap_rest{30000};
inline constexpr std::chrono::milliseconds short_heap_rest{2000};
inline constexpr std::size_t large_kept_bytes = std::size_t{16} << 20;

// The rest for `kept` bytes held for the next picture.
[[nodiscard]] constexpr std::chrono::milliseconds heap_rest_for(std::size_t kept) {
    return kept > large_kept_bytes ? short_heap_rest : long_heap_rest;
}

// From now on every thread allocates from the one heap, the only one whose free top a trim
// gives back: the threads that decode, scale and encode a picture in bands would otherwise
// each leave tens of megabytes in a heap of their own. Call at the start, before threads.
void share_one_heap();

// Called on `loop` after large work: once the rest for what the heap then holds free
// (heap_rest_for) has passed without another call, that memory goes back to the system. One
// timer does it for every call, looking at the heap at most every short rest; a loop that
// quits with it set hands it to the next call.
void rest_heap_later(run_loop& loop);

}  // namespace osb
