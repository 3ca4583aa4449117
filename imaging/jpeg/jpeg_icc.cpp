/*
 * Collects the ICC profile chunks in a decompressor's saved marker list into one contiguous
 * profile, and splits a profile into numbered APP2 markers for the compressor. Reading indexes
 * chunks by their sequence byte, so they may arrive in any order, then joins their payloads in
 * sequence order. Writing puts the same 14-byte header before each payload.
 */
#include "imaging/jpeg/jpeg_icc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pix::jpeg {

namespace {

constexpr unsigned char icc_signature[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                             'O', 'F', 'I', 'L', 'E', 0};

// An APP2 marker counts as a chunk only when it is long enough for the 14-byte header and starts
// with the signature. Shorter markers are skipped, so the header bytes are never read past the
// marker's end.
bool is_icc_chunk(const jpeg_marker_struct& m) {
    return m.marker == icc_marker && m.data_length >= icc_header_length &&
           std::memcmp(m.data, icc_signature, sizeof icc_signature) == 0;
}

}  // namespace

std::vector<unsigned char> assemble_icc_profile(const jpeg_marker_struct* markers) {
    // Index 1..255 by sequence number; 0 unused.
    const jpeg_marker_struct* chunks[256] = {};
    unsigned total = 0;
    for (const jpeg_marker_struct* m = markers; m != nullptr; m = m->next) {
        if (!is_icc_chunk(*m)) continue;
        // Bytes 12 and 13 follow the 12-byte signature; the length check in is_icc_chunk
        // guarantees that they exist.
        unsigned sequence = m->data[12];
        unsigned count = m->data[13];
        // The first chunk's count fixes the total. If that count is 0, the range check below
        // fails, because every sequence number is above 0.
        if (total == 0) total = count;
        if (count != total || sequence < 1 || sequence > total || chunks[sequence] != nullptr)
            return {};
        chunks[sequence] = m;
    }
    if (total == 0) return {};
    std::size_t length = 0;
    // Every sequence number from 1 to the total must have been seen. For example, a count of 2
    // with only chunk 1 present leaves chunks[2] null, and the result is empty.
    for (unsigned s = 1; s <= total; ++s) {
        if (chunks[s] == nullptr) return {};
        length += chunks[s]->data_length - icc_header_length;
    }
    // Chunks that hold only headers give an empty profile, the same as no profile.
    if (length == 0) return {};
    std::vector<unsigned char> profile;
    // A profile too large to reserve gives an empty result instead of an exception. After this,
    // the inserts below do not reallocate.
    try {
        profile.reserve(length);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (unsigned s = 1; s <= total; ++s)
        profile.insert(profile.end(), chunks[s]->data + icc_header_length,
                       chunks[s]->data + chunks[s]->data_length);
    return profile;
}

void write_icc_markers(j_compress_ptr cinfo, std::span<const unsigned char> profile) {
    if (profile.empty()) return;
    // Ceiling division. For example, a 70000-byte profile gives 2 chunks, of 65519 and 4481 bytes.
    std::size_t count = (profile.size() + icc_chunk_capacity - 1) / icc_chunk_capacity;
    if (count > 255) return;  // not representable in one byte: leave the profile out
    std::size_t offset = 0;
    for (std::size_t sequence = 1; sequence <= count; ++sequence) {
        std::size_t chunk = std::min<std::size_t>(icc_chunk_capacity, profile.size() - offset);
        // The length passed counts the 14 header bytes plus this chunk's payload.
        jpeg_write_m_header(cinfo, icc_marker, static_cast<unsigned>(chunk + icc_header_length));
        for (unsigned char c : icc_signature) jpeg_write_m_byte(cinfo, c);
        jpeg_write_m_byte(cinfo, static_cast<int>(sequence));
        jpeg_write_m_byte(cinfo, static_cast<int>(count));
        for (std::size_t i = 0; i < chunk; ++i) jpeg_write_m_byte(cinfo, profile[offset + i]);
        offset += chunk;
    }
}

}  // namespace pix::jpeg
