// How many bytes a transfer may write into a file: the room the file's volume has left for
// this user, held to a cap set in the transfer settings. A file fetched onto the disk is not
// bounded by what memory may hold, only by where it goes.
#pragma once

#include <cstdint>

namespace osb {

// The room of `free_blocks` blocks of `block_size` bytes (as statvfs gives them for an
// unprivileged user), held to `limit`; 0 for a negative limit, the largest count when the room
// passes what 64 bits hold.
[[nodiscard]] std::int64_t disk_transfer_cap(std::uint64_t free_blocks, std::uint64_t block_size,
                                             std::int64_t limit);

// The same for the volume the open file is on; `limit` alone (at least 0) when the volume does
// not tell its room (also when it gives no size at all: zero blocks).
[[nodiscard]] std::int64_t disk_transfer_cap(int fd, std::int64_t limit);

}  // namespace osb
