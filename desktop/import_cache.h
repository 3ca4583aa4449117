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

// The one-component name a remote source's files go by in the cache: the login's user name (never
// the password), "@", then the url path (server and path). In both, "/" becomes "_" and every
// "_", "%", "\", "@", "?", "#" and ":" becomes "%" and its two hexadecimal digits, so that no
// two logins or paths share a name ("/x_y" and "/x/y" stay apart).
std::string remote_cache_name(std::string_view user, std::string_view url_path);

// Where a remote source's copy at a size lives: root "/" bucket folder "/" remote_cache_name of
// the user and the url path's folder "/" the url path's last name ".jpg", each name fitted to
// the cache's volume (fitted_cache_name). Never the folder of a local source's copy (those hold
// no "@").
void make_remote_cache_file_name(std::string_view root, int size, std::string_view user,
                                 std::string_view url_path, std::string& out);

// The longest name (in bytes) the volume holding `root` takes for a file or folder: asked of
// the root, or of the nearest folder above it that exists; 255 when none tells.
[[nodiscard]] std::size_t cache_name_max(std::string_view root);
// The longest name of a file in the cache there: cache_name_max less what the name of the
// temporary it is written under adds.
[[nodiscard]] std::size_t cache_file_name_max(std::string_view root);

// The name itself when it is at most `limit` bytes. A longer one is given a name of at most
// `limit` bytes that stands for it alone: a readable head of it (whole characters and whole
// "%XX" escapes), "%~", 32 hexadecimal digits of its SHA-256 digest, and its extension (up to
// 16 bytes, which tells the image readers its kind). An escaped name never holds "%~", so a
// fitted name is never another source's whole name.
[[nodiscard]] std::string fitted_cache_name(std::string_view name, std::size_t limit);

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
// 2-second time and size still differs in its inode or its change time. A remote source has
// only what its server says: its size and its modification time in seconds (inode and change
// time 0).
struct source_identity {
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    timespec modified{};
    timespec changed{};
    [[nodiscard]] bool operator==(const source_identity& other) const;
};

// The identity of the file at the path now, when it can be read.
[[nodiscard]] std::optional<source_identity> read_source_identity(const std::string& path);

// The JPEG bytes of a cache copy with the identity of its source and the length of the bytes
// that follow it in a comment right after the start marker (image readers skip it). Bytes that
// do not begin with a start marker are returned as they are.
std::vector<std::uint8_t> stamp_cache_copy(std::span<const std::uint8_t> jpeg,
                                           const source_identity& source);

// The identity a cache copy carries; nothing when it carries none, cannot be read, or is
// shorter or longer than its stamp says (cut short by a crash, or written over).
[[nodiscard]] std::optional<source_identity> cache_copy_source(const std::string& cache_path);

// Whether a cache file serves for its source: it is whole and carries the identity the source
// has now (`source_now`, read once by the caller: the local file's, or what the server says of
// a remote one; none when it cannot be had, and then nothing serves). Memory cards reuse names
// and keep 2-second times, and servers replace files, so a copy of the last card's IMG_0001
// must not stand for this one's.
[[nodiscard]] bool cache_copy_serves(const std::string& cache_path,
                                     const std::optional<source_identity>& source_now);

// Writes the bytes to the descriptor and flushes them to the disk (a copy landed after a crash
// is whole). False when a write or the flush failed.
[[nodiscard]] bool write_flushed(int fd, std::span<const std::uint8_t> bytes);

}  // namespace osb
