// meta::file_head: the start of an open file, read into memory as far as its readers ask, so
// that every reader of a photo's head works from one open and, for most photos, one read.
// The file is read where asked (pread), through a bare descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/byte_buffer.h"
#include "foundation/posix_file.h"
#include "metadata/byte_block.h"

namespace meta {

class file_head {
  public:
    // The most bytes a head keeps in memory; a reader that wants more reads the file on with
    // read_past (below).
    static constexpr std::uint64_t most_kept = std::uint64_t{64} << 20;

    file_head() = default;
    explicit file_head(osb::unique_fd file) : owned_(std::move(file)), fd_(owned_.get()) {}
    // A head whose first bytes were read already (from the file's first byte on).
    file_head(osb::unique_fd file, formats::byte_buffer first_bytes)
        : owned_(std::move(file)), fd_(owned_.get()), data_(std::move(first_bytes)) {}
    // The same over a descriptor its owner keeps open for the head's life (-1: none).
    file_head(int borrowed, formats::byte_buffer first_bytes)
        : fd_(borrowed), data_(std::move(first_bytes)) {}

    explicit operator bool() const { return fd_ >= 0; }

    // The bytes read so far, from the file's first byte.
    bytes_view bytes() const { return data_; }

    // Reads on until the head holds `end` bytes, or the file ends, or the head holds
    // most_kept bytes; then the bytes read so far. The first read takes 16 KB at least, each
    // later one at least doubles the head.
    bytes_view read_to(std::uint64_t end);

    // The bytes from `at` on, `length` at most, into `buffer`: from the head's bytes as far as
    // they go, else from the file (past the bytes kept, which are not kept either). The number
    // given; 0 at the file's end or on a read error.
    std::size_t read_past(std::uint64_t at, std::uint8_t* buffer, std::size_t length);

    // The file ended (or failed) before a read_to was satisfied.
    [[nodiscard]] bool ended() const { return ended_; }

  private:
    osb::unique_fd owned_;
    int fd_ = -1;  // owned_'s, or a borrowed one
    formats::byte_buffer data_;  // grown without clearing, then read into
    bool ended_ = false;
};

}  // namespace meta
