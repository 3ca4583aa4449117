// ICC profiles embedded in JPEG files: chunks of at most 65519 bytes, each in
// an APP2 marker that starts with "ICC_PROFILE", a zero byte, the chunk's
// sequence number (from 1) and the number of chunks.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "imaging/jpeg/jpeg_library.h"

namespace pix::jpeg {

constexpr int icc_marker = JPEG_APP0 + 2;
constexpr unsigned icc_header_length = 14;
constexpr unsigned icc_chunk_capacity = 65519;

// Reassembles the profile from the markers kept by the decompressor, walked in
// file order. Empty when there is none or the chunks are inconsistent (a
// differing count, a sequence number out of range, seen twice or missing).
std::vector<unsigned char> assemble_icc_profile(const jpeg_marker_struct* markers);

// Writes the profile as APP2 chunks; called between jpeg_start_compress and
// the first scanline. Library errors jump to the caller's recovery point.
void write_icc_markers(j_compress_ptr cinfo, std::span<const unsigned char> profile);

}  // namespace pix::jpeg
