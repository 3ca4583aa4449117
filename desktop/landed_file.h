// Writing a cache file so that it is never seen half-written: the bytes go to a hidden
// temporary file in the target's folder, which is renamed over the target once complete. A
// cache is rebuilt rather than recovered, so nothing is flushed to the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

namespace osb {

// The bytes a temporary's name adds to the name of the file it becomes: a leading "." and a
// "." with twelve random letters or digits.
inline constexpr std::size_t landed_file_name_overhead = 14;

// Fills the open descriptor with the new contents; false when a write failed.
using landed_file_writer = std::function<bool(int fd)>;

// Lands what `fill` writes at the path, replacing what was there, and gives it the
// modification time `modified` when one is given. False, with the target untouched and no
// temporary file left, when the temporary cannot be made, written, dated, closed or renamed.
[[nodiscard]] bool land_file(const std::string& path, const landed_file_writer& fill,
                             const timespec* modified = nullptr);

// The same with a block of bytes.
[[nodiscard]] bool land_file(const std::string& path, std::span<const std::uint8_t> bytes,
                             const timespec* modified = nullptr);

}  // namespace osb
