#include "desktop/import_cache.h"

#include <sys/stat.h>

#include <climits>

#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/standard_folders.h"
#include "foundation/url.h"

namespace osb {

namespace {

constexpr std::string_view cache_root_name = "/ZENTA.Cache";
// Each bucket takes the sizes up to its own number plus this margin.
constexpr int bucket_margin = 32;
constexpr int buckets[] = {128, 256, 512, 1024, 2048};

// The bucket of one size: 0 for 0 and for sizes above the last bucket's limit.
int bucket_of(int size) {
    if (size == 0) return 0;
    for (int bucket : buckets) {
        if (size <= bucket + bucket_margin) return bucket;
    }
    return 0;
}

// A float truncated toward zero into an int, held to the int range.
int truncate_to_int(float value) {
    if (!(value > static_cast<float>(INT_MIN))) return value != value ? 0 : INT_MIN;
    if (!(value < static_cast<float>(INT_MAX))) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

void get_cache_folder(std::string& out) {
    std::string caches;
    caches_folder(caches);
    // Without a Caches folder there is no cache: an empty root makes no path at the disk's top.
    out = caches.empty() ? std::string() : caches + std::string(cache_root_name);
}

void clear_cache_folder() {
    std::string root;
    get_cache_folder(root);
    if (!root.empty()) remove_folder_tree(root);
}

int cache_size_bucket(int width, int height) {
    const int larger = width > height ? width : height;
    return bucket_of(larger);
}

std::string cache_bucket_folder(int size) {
    const int bucket = bucket_of(size);
    return bucket == 0 ? std::string("full") : std::to_string(bucket);
}

void make_cache_file_name(std::string_view root, int size, std::string_view source_path,
                          std::string& out) {
    std::string folder;
    std::string name;
    split_path(source_path, folder, name);
    for (char& c : folder) {
        if (c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c == ':') c = '_';
    }
    out.assign(root);
    out += '/';
    out += cache_bucket_folder(size);
    out += '/';
    out += folder;
    out += '/';
    out += name;
    out += ".jpg";
}

void flatten_path_separators(std::string_view path, std::string& out) {
    out.assign(path);
    for (char& c : out) {
        if (c == '/' || c == '\\') c = '_';
    }
}

void fit_size(int width, int height, int size, int& out_width, int& out_height) {
    if (width <= 0 || height <= 0 || size < 0) {
        out_width = 0;
        out_height = 0;
        return;
    }
    if (size == 0) {
        out_width = width;
        out_height = height;
        return;
    }
    const int larger = width > height ? width : height;
    const float factor = static_cast<float>(size) / static_cast<float>(larger);
    out_width = truncate_to_int(static_cast<float>(width) * factor);
    out_height = truncate_to_int(factor * static_cast<float>(height));
}

bool is_local_location(std::string_view url) {
    const std::string scheme = url_scheme(url);
    // A plain path has no "://"; a ":" in its name makes no scheme of it.
    if (url.find("://") == std::string_view::npos) return true;
    return scheme.empty() || scheme == url_scheme_file;
}

std::optional<timespec> file_modification_time(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

bool cache_copy_serves(const std::string& cache_path, const std::string& source_path,
                       bool local_source) {
    const std::optional<timespec> copy = file_modification_time(cache_path);
    if (!copy || !file_exists(cache_path)) return false;
    if (!local_source) return true;
    const std::optional<timespec> source = file_modification_time(source_path);
    return source && source->tv_sec == copy->tv_sec && source->tv_nsec == copy->tv_nsec;
}

}  // namespace osb
