// The import cache's layout: where resized copies of imported images live (one folder per size
// bucket, then the source's folder flattened into one name), how a requested size maps to a
// bucket, and whether a copy found there still stands for its source.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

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
bool is_local_location(std::string_view url);

// The modification time of the file at the path, when it can be read.
std::optional<timespec> file_modification_time(const std::string& path);

// Whether a cache file serves for its source: it exists, and for a local source (when
// `local_source` is set) it carries the source's present modification time. Memory cards reuse
// names, so a copy of the last card's IMG_0001 must not stand for this one's.
bool cache_copy_serves(const std::string& cache_path, const std::string& source_path,
                       bool local_source);

}  // namespace osb
