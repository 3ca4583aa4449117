// Memory source and memory destination for libjpeg. The source offers a whole
// buffer at once; the destination grows a malloc'ed buffer by doubling and
// keeps it in its own record, so a failed encode leaves nothing dangling.
#pragma once

#include <cstddef>
#include <cstdio>

#include "imaging/jpeg/jpeg_library.h"

namespace pix::jpeg {

// Attaches `source` (owned by the caller, alive as long as the decompressor
// reads) over `length` bytes. Behaves like jpeg_mem_src: asking for more data
// or skipping past the end gives the premature-end warning and a fake
// end-of-image marker.
void attach_memory_source(j_decompress_ptr cinfo, jpeg_source_mgr& source,
                          const unsigned char* bytes, std::size_t length);

// A growing output buffer. The first buffer holds 4096 bytes; each time it is
// full a buffer of twice the size takes over. Running out of memory raises
// the library's out-of-memory error.
struct memory_destination {
    jpeg_destination_mgr manager{};  // first member: the library sees only this
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;  // bytes written, set when the compressor finishes

    memory_destination() = default;
    memory_destination(const memory_destination&) = delete;
    memory_destination& operator=(const memory_destination&) = delete;
    ~memory_destination();

    // Hands the malloc'ed buffer over to the caller (who frees it with free).
    unsigned char* take();
};

void attach_memory_destination(j_compress_ptr cinfo, memory_destination& destination);

}  // namespace pix::jpeg
