// Byte streams: the base whose open state, name, size and position are observable properties,
// and the adapter that wraps another stream and mirrors its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "foundation/event.h"
#include "foundation/property.h"

namespace osb {

// Where a seek counts its offset from.
enum seek_from : int { seek_start = 0, seek_current = 1, seek_end = 2 };

// A source or sink of bytes with a position. Sizes, positions and counts are 64-bit. The base
// reads and writes nothing; the concrete streams override what they can do.
class stream {
  public:
    stream() = default;
    virtual ~stream() = default;
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    // Moves the position to offset from whence (0 start, 1 position, 2 end).
    [[nodiscard]] virtual bool seek(std::int64_t offset, int whence);
    // Reads up to count bytes into buffer[offset...]; never past the buffer's end. The number
    // of bytes read.
    virtual std::int64_t read(std::span<char> buffer, std::size_t offset, std::int64_t count);
    // Writes up to count bytes from buffer[offset...]; never past the buffer's end. The number
    // of bytes written.
    virtual std::int64_t write(std::span<const char> buffer, std::size_t offset,
                               std::int64_t count);
    [[nodiscard]] virtual bool close();
    // The bytes from the position to size, read with read (so the position advances); fewer
    // when read gives fewer, empty when nothing is left.
    virtual std::string read_rest();

    pbool opened;
    pbool writable;
    pbool seekable;
    property<std::string> name;
    property<std::int64_t> size;
    property<std::int64_t> position;
    // Set by no stream here; the adapter mirrors them.
    property<std::int64_t> extra1;
    property<std::int64_t> extra2;

  protected:
    // The part of [offset, offset + count) that lies inside a buffer of buffer_size bytes.
    static std::int64_t clamp_count(std::size_t buffer_size, std::size_t offset,
                                    std::int64_t count);
};

// Wraps another stream: seek, read and write go to it, and its eight properties are copied into
// the adapter's own whenever they change. close is not forwarded.
class adapter_stream : public stream {
  public:
    adapter_stream() = default;
    ~adapter_stream() override;

    // Follows inner from now on; the caller keeps it alive while attached.
    void attach(stream& inner);
    // Follows inner from now on and destroys it with the adapter (or at the next attach).
    void attach(std::unique_ptr<stream> inner);
    stream* inner() const { return inner_; }
    [[nodiscard]] bool owns() const { return owns_; }

    [[nodiscard]] bool seek(std::int64_t offset, int whence) override;
    std::int64_t read(std::span<char> buffer, std::size_t offset, std::int64_t count) override;
    std::int64_t write(std::span<const char> buffer, std::size_t offset,
                       std::int64_t count) override;

  private:
    void connect_to(stream& inner);
    void detach();
    void copy_opened() { opened.set(inner_->opened.value); }
    void copy_writable() { writable.set(inner_->writable.value); }
    void copy_seekable() { seekable.set(inner_->seekable.value); }
    void copy_name() { name.set(inner_->name.value); }
    void copy_size() { size.set(inner_->size.value); }
    void copy_position() { position.set(inner_->position.value); }
    void copy_extra1() { extra1.set(inner_->extra1.value); }
    void copy_extra2() { extra2.set(inner_->extra2.value); }
    void copy_all();

    stream* inner_ = nullptr;
    std::unique_ptr<stream> owned_;
    bool owns_ = false;
};

}  // namespace osb
