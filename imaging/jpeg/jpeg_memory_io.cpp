/*
 * Implements libjpeg's source and destination callbacks over memory. The source hands the library
 * the entire input at once, so any later request for data means the input has run out. The
 * destination callbacks find their record by casting the library's dest pointer back to
 * memory_destination, which holds because the manager is its first member. init allocates or
 * reuses the buffer, grow doubles it with realloc, and term records the written length; take or
 * the destructor then disposes of the buffer.
 */
#include "imaging/jpeg/jpeg_memory_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pix::jpeg {

namespace {

constexpr std::size_t first_output_size = 4096;
// These two bytes are fed in place of the missing data, so the decoder meets an end of image
// instead of asking for more.
const JOCTET fake_end_of_image[2] = {0xFF, JPEG_EOI};

extern "C" void source_nothing(j_decompress_ptr) {}

// Reached only after the buffer given at attach time is used up. With nothing more to load, it
// warns and supplies the fake end marker, and returns TRUE so decoding goes on.
extern "C" boolean source_fill(j_decompress_ptr cinfo) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = fake_end_of_image;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

extern "C" void source_skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    // Skipping beyond the data is handled like running out: the remaining bytes are dropped in
    // favour of the fake end marker.
    if (static_cast<unsigned long>(count) > source->bytes_in_buffer) {
        source_fill(cinfo);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

memory_destination& destination_of(j_compress_ptr cinfo) {
    return *reinterpret_cast<memory_destination*>(cinfo->dest);
}

extern "C" void destination_init(j_compress_ptr cinfo) {
    memory_destination& d = destination_of(cinfo);
    // A buffer left from an earlier compression with the same record is reused from its start,
    // keeping its capacity.
    if (d.buffer == nullptr) {
        d.buffer = static_cast<unsigned char*>(std::malloc(first_output_size));
        if (d.buffer == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
        d.capacity = first_output_size;
    }
    d.length = 0;
    d.manager.next_output_byte = d.buffer;
    d.manager.free_in_buffer = d.capacity;
}

extern "C" boolean destination_grow(j_compress_ptr cinfo) {
    memory_destination& d = destination_of(cinfo);
    // The library calls this only when the whole buffer is full.
    if (d.capacity > SIZE_MAX / 2) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    std::size_t bigger = d.capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(d.buffer, bigger));
    if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d.buffer = grown;
    // The old capacity is completely full, so writing resumes right after it. For example, 4096
    // grows to 8192, with 4096 bytes free from offset 4096.
    d.manager.next_output_byte = grown + d.capacity;
    d.manager.free_in_buffer = bigger - d.capacity;
    d.capacity = bigger;
    return TRUE;
}

extern "C" void destination_term(j_compress_ptr cinfo) {
    memory_destination& d = destination_of(cinfo);
    // Whatever part of the capacity is still free was never written.
    d.length = d.capacity - d.manager.free_in_buffer;
}

}  // namespace

void attach_memory_source(j_decompress_ptr cinfo, jpeg_source_mgr& source,
                          const unsigned char* bytes, std::size_t length) {
    source.init_source = source_nothing;
    source.fill_input_buffer = source_fill;
    source.skip_input_data = source_skip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = source_nothing;
    source.next_input_byte = bytes;
    source.bytes_in_buffer = length;
    cinfo->src = &source;
}

memory_destination::~memory_destination() {
    std::free(buffer);
}

// After take, the destructor frees nothing and a later init allocates a fresh buffer; length keeps
// its value.
unsigned char* memory_destination::take() {
    unsigned char* bytes = buffer;
    buffer = nullptr;
    capacity = 0;
    return bytes;
}

void attach_memory_destination(j_compress_ptr cinfo, memory_destination& destination) {
    destination.manager.init_destination = destination_init;
    destination.manager.empty_output_buffer = destination_grow;
    destination.manager.term_destination = destination_term;
    cinfo->dest = &destination.manager;
}

}  // namespace pix::jpeg
