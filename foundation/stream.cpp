// The stream base and the mirroring adapter.
#include "foundation/stream.h"

#include <algorithm>

namespace osb {

// The base reports no capability: seek and close fail, and read and write move no bytes.
bool stream::seek(std::int64_t, int) { return false; }

std::int64_t stream::read(std::span<char>, std::size_t, std::int64_t) { return 0; }

std::int64_t stream::write(std::span<const char>, std::size_t, std::int64_t) { return 0; }

bool stream::close() { return false; }

std::string stream::read_rest() {
    // The remaining count comes from the size and position properties, so a concrete stream must
    // keep them current; for example, size 100 and position 40 asks for 60 bytes.
    const std::int64_t n = size.value - position.value;
    if (n <= 0) return {};
    std::string rest;
    try {
        // A count too large to allocate answers empty instead of letting the allocation exception
        // escape.
        rest.resize(static_cast<std::size_t>(n));
    } catch (const std::exception&) {
        return {};
    }
    const std::int64_t got = read(std::span<char>(rest), 0, n);
    // The text is shrunk to the bytes read, clamped to 0..n so that a negative or oversized answer
    // from read cannot resize past them.
    rest.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, n)));
    return rest;
}

std::int64_t stream::clamp_count(std::size_t buffer_size, std::size_t offset,
                                 std::int64_t count) {
    // Example: buffer 10, offset 7, count 5 gives 3; an offset at or past the end, or a count of
    // zero or less, gives 0.
    if (count <= 0 || offset >= buffer_size) return 0;
    const auto room = static_cast<std::uint64_t>(buffer_size - offset);
    return static_cast<std::int64_t>(std::min(room, static_cast<std::uint64_t>(count)));
}

adapter_stream::~adapter_stream() { detach(); }

void adapter_stream::attach(stream& inner) {
    // Detaching first stops the earlier inner stream's signals reaching this adapter and destroys
    // a previously owned stream.
    detach();
    connect_to(inner);
}

void adapter_stream::attach(std::unique_ptr<stream> inner) {
    detach();
    // A null pointer leaves the adapter detached, with no inner stream.
    if (inner == nullptr) return;
    owned_ = std::move(inner);
    owns_ = true;
    connect_to(*owned_);
}

void adapter_stream::connect_to(stream& inner) {
    inner_ = &inner;
    // Each property's changed signal is tied to its copy method, and copy_all then pulls the
    // current values at once instead of waiting for the next change.
    inner_->opened.changed.connect(funct(this, &adapter_stream::copy_opened));
    inner_->writable.changed.connect(funct(this, &adapter_stream::copy_writable));
    inner_->seekable.changed.connect(funct(this, &adapter_stream::copy_seekable));
    inner_->name.changed.connect(funct(this, &adapter_stream::copy_name));
    inner_->size.changed.connect(funct(this, &adapter_stream::copy_size));
    inner_->position.changed.connect(funct(this, &adapter_stream::copy_position));
    inner_->extra1.changed.connect(funct(this, &adapter_stream::copy_extra1));
    inner_->extra2.changed.connect(funct(this, &adapter_stream::copy_extra2));
    copy_all();
}

void adapter_stream::detach() {
    if (inner_ == nullptr) return;
    // The same funct pairs that connect_to made are disconnected; an owned inner stream is
    // destroyed only after its signals are released.
    inner_->opened.changed.disconnect(funct(this, &adapter_stream::copy_opened));
    inner_->writable.changed.disconnect(funct(this, &adapter_stream::copy_writable));
    inner_->seekable.changed.disconnect(funct(this, &adapter_stream::copy_seekable));
    inner_->name.changed.disconnect(funct(this, &adapter_stream::copy_name));
    inner_->size.changed.disconnect(funct(this, &adapter_stream::copy_size));
    inner_->position.changed.disconnect(funct(this, &adapter_stream::copy_position));
    inner_->extra1.changed.disconnect(funct(this, &adapter_stream::copy_extra1));
    inner_->extra2.changed.disconnect(funct(this, &adapter_stream::copy_extra2));
    inner_ = nullptr;
    owned_.reset();
    owns_ = false;
}

void adapter_stream::copy_all() {
    copy_opened();
    copy_writable();
    copy_seekable();
    copy_name();
    copy_size();
    copy_position();
    copy_extra1();
    copy_extra2();
}

bool adapter_stream::seek(std::int64_t offset, int whence) {
    // Without an inner stream, seek fails and read and write move no bytes.
    return inner_ != nullptr && inner_->seek(offset, whence);
}

std::int64_t adapter_stream::read(std::span<char> buffer, std::size_t offset,
                                  std::int64_t count) {
    return inner_ != nullptr ? inner_->read(buffer, offset, count) : 0;
}

std::int64_t adapter_stream::write(std::span<const char> buffer, std::size_t offset,
                                   std::int64_t count) {
    return inner_ != nullptr ? inner_->write(buffer, offset, count) : 0;
}

}  // namespace osb
