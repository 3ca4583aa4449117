// osb::byte_block: an owned, contiguous block of bytes that grows without copying what it
// holds once it is large: past a threshold it lives in pages of its own, which the system
// enlarges in place or moves without copying (mremap); a small block, or a vector taken over
// from a caller, lives in a vector until it must grow past the threshold.
#pragma once

#include <cstddef>
#include <vector>

namespace osb {

class byte_block {
  public:
    // Blocks of at least this many bytes live in pages of their own.
    static constexpr std::size_t mapped_from = std::size_t{1} << 20;

    byte_block() = default;
    // Takes the vector over without copying it.
    explicit byte_block(std::vector<char>&& bytes) noexcept;
    ~byte_block();
    byte_block(byte_block&& other) noexcept;
    byte_block& operator=(byte_block&& other) noexcept;
    byte_block(const byte_block&) = delete;
    byte_block& operator=(const byte_block&) = delete;

    char* data() { return mapped_ != nullptr ? mapped_ : vector_.data(); }
    const char* data() const { return mapped_ != nullptr ? mapped_ : vector_.data(); }
    std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    // Whether the bytes live in pages of their own (else in a vector).
    [[nodiscard]] bool mapped() const { return mapped_ != nullptr; }

    // Makes the block n bytes long, keeping the first min(n, size) bytes; added bytes are
    // zero. False, with the block unchanged, when the memory cannot be had.
    [[nodiscard]] bool resize(std::size_t n);

    // The bytes as a vector: the vector held, without a copy, else a copy (which may throw
    // std::bad_alloc). The block is empty afterwards.
    std::vector<char> release_vector();

  private:
    void unmap() noexcept;

    std::vector<char> vector_;   // the bytes while not mapped
    char* mapped_ = nullptr;     // the pages while mapped
    std::size_t mapped_length_ = 0;  // their length, whole pages
    std::size_t size_ = 0;
};

}  // namespace osb
