// meta::patched_stream: a stream as read (not copied) with some of its bytes overwritten, cut
// at some length and with bytes appended after it; the result is given as pieces that refer
// to the stream as read wherever it is unchanged, so that a large file edited in a few places
// is written out without being copied in memory first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "metadata/byte_block.h"

namespace meta {

class patched_stream {
  public:
    // The stream as read; its bytes must outlive the patched stream and its pieces.
    explicit patched_stream(bytes_view original) : original_(original), kept_(original.size()) {}

    std::uint64_t size() const { return kept_ + added_.size(); }

    // Cuts the stream at `n` bytes, or lengthens it with zero bytes to `n`.
    void resize(std::uint64_t n);
    void append(bytes_view bytes);
    void push_back(std::uint8_t byte) { added_.push_back(byte); }
    // Overwrites bytes that the stream holds: [at, at + size) must lie within size().
    void write(std::uint64_t at, bytes_view bytes);
    void fill(std::uint64_t at, std::uint64_t n, std::uint8_t value);

    // The stream, in order: stretches of the stream as read and of this object's own bytes
    // (valid while this object lives, unchanged).
    std::vector<bytes_view> pieces() const;
    // The stream as one run of bytes.
    std::vector<std::uint8_t> joined() const;

  private:
    // The bytes of the stream as read are overwritten a page at a time: the first write into
    // a page copies it, and the piece of that page comes from the copy.
    static constexpr std::uint64_t page_size = 4096;
    std::uint8_t* page_for_writing(std::uint64_t page);

    bytes_view original_;
    std::uint64_t kept_;  // the bytes of the stream as read that it still holds
    std::map<std::uint64_t, std::unique_ptr<std::uint8_t[]>> pages_;  // copies, by page number
    std::vector<std::uint8_t> added_;                                 // after the kept bytes
};

}  // namespace meta
