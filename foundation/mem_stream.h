// The memory stream: a stream over a buffer of its own that grows, or over the caller's memory.
// A large buffer grows without copying what it holds (see byte_block), and stays contiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/byte_block.h"
#include "foundation/stream.h"

namespace osb {

class mem_stream : public stream {
  public:
    mem_stream() = default;

    // An empty growable stream with no buffer yet.
    virtual void open();
    // A new buffer of n zero bytes, owned and growable; size n.
    virtual void open_size(std::int64_t n);
    // The caller's memory from offset for length bytes (clamped to the span): neither owned
    // nor growable. The caller keeps it alive while the stream uses it.
    virtual void open_buffer(std::span<char> bytes, std::size_t offset, std::int64_t length);
    // Takes the block over (moved in: a vector named as it stands is borrowed): the stream
    // reads from offset for length bytes (clamped to the block), owns it and may grow it.
    virtual void open_buffer(std::vector<char>&& block, std::size_t offset, std::int64_t length);
    // The same for a block another stream handed over (take_block), without a copy.
    virtual void open_buffer(byte_block&& block, std::size_t offset, std::int64_t length);

    // False when not seekable, whence is unknown or the new position would be below 0. A
    // position past size is allowed: reading there gives nothing, writing there leaves zeros.
    [[nodiscard]] bool seek(std::int64_t offset, int whence) override;
    // Never reads past size, whatever the capacity.
    std::int64_t read(std::span<char> buffer, std::size_t offset, std::int64_t count) override;
    // A growable stream grows to hold the whole write; one that is not writes what fits
    // before size.
    std::int64_t write(std::span<const char> buffer, std::size_t offset,
                       std::int64_t count) override;

    // Whether the stream owns its buffer, and the buffer's capacity in bytes.
    [[nodiscard]] bool owns() const { return owns_; }
    std::int64_t length() const { return length_; }
    // The bytes from 0 to size.
    std::span<const char> contents() const;
    // Hands the bytes from 0 to size over in a block of their own; the stream stays open,
    // empty, with no buffer and owning nothing. take_block never copies a buffer the stream
    // owns; take_buffer gives a vector, which is a copy when the stream's own buffer has grown
    // large (use take_block, or contents before closing, for large data).
    byte_block take_block();
    std::vector<char> take_buffer();

    // Writes past the end enlarge the buffer.
    pbool growable;
    // Least number of bytes added when the buffer grows; 1024 after every open.
    property<std::int64_t> increment;

  private:
    void opened_with(std::int64_t length);
    [[nodiscard]] bool grow_to(std::int64_t needed);

    byte_block owned_;              // the buffer when the stream owns it
    std::span<char> borrowed_;      // the caller's memory when it does not
    std::size_t start_ = 0;         // where the stream's bytes begin in the buffer
    std::int64_t length_ = 0;
    bool owns_ = false;
};

}  // namespace osb
