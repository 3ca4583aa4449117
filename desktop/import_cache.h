// The import cache's layout: where resized copies of imported images live (one folder per size
// bucket, then the source's folder flattened into one name), how a requested size maps to a
// bucket, and whether a copy found there still stands for its source.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osb {

// The user's Caches folder followed by "/ZENTA.Cache" (the Caches folder is made when missing;
// the root itself is not).
void get_cache_folder(std::string& out);

// Removes the cache root and everything in it; nothing is made again. A missing root is left.
void clear_cache_folder();

// The bucket (128, 256, 512, 1024 or 2048) of the larger of the two values; 0 when that value
// is 0 or above 2080. Each bucket takes the sizes up to its own plus 32; negative sizes go to 128.
int cache_size_bucket(int width, int height);

// The folder name of a requested size: its bucket's number, or "full" for 0 and sizes above 2080.
std::string cache_bucket_folder(int size);

// root "/" bucket folder "/" the source's folder with "/", "\", "@", "?", "#" and ":" each made
// "_" "/" the source's name ".jpg". The source path is normalised first; without a "/" the
// folder and name are empty.
void make_cache_file_name(std::string_view root, int size, std::string_view source_path,
                          std::string& out);

// The path with every "/" and "\" made "_".
void flatten_path_separators(std::string_view path, std::string& out);

// Scales the pair so that the larger side becomes size (the factor in single precision, each
// side truncated toward zero); size 0 copies the pair. A side of 0 or less, or a negative size,
// gives 0 x 0.
void fit_size(int width, int height, int size, int& out_width, int& out_height);

// Whether the source is a file on this machine: its location's scheme is empty or "file".
[[nodiscard]] bool is_local_location(std::string_view url);

// The modification time of the file at the path, when it can be read.
[[nodiscard]] std::optional<timespec> file_modification_time(const std::string& path);

// What tells a local source apart from another file that took its name: its size, its inode,
// and its modification and change times to the nanosecond. A card's next IMG_0001 with the same
// 2-second time and size still differs in its inode or its change time.
struct source_identity {
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    timespec modified{};
    timespec changed{};
    [[nodiscard]] bool operator==(const source_identity& other) const;
};

// The identity of the file at the path now, when it can be read.
[[nodiscard]] std::optional<source_identity> read_source_identity(const std::string& path);

// The JPEG bytes of a cache copy with the identity of its source in a comment right after the
// start marker (image readers skip it). Bytes that do not begin with a start marker are
// returned as they are.
std::vector<std::uint8_t> stamp_cache_copy(std::span<const std::uint8_t> jpeg,
                                           const source_identity& source);

// The identity a cache copy carries; nothing when it carries none or cannot be read.
[[nodiscard]] std::optional<source_identity> cache_copy_source(const std::string& cache_path);

// Whether a cache file serves for its source: it exists, and for a local source (when
// `local_source` is set) it carries the identity the source has now. Memory cards reuse names
// and keep 2-second times, so a copy of the last card's IMG_0001 must not stand for this one's.
[[nodiscard]] bool cache_copy_serves(const std::string& cache_path, const std::string& source_path,
                                     bool local_source);

}  // namespace osb
