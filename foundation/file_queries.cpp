// File queries over stat, statx and access.
#include "foundation/file_queries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/path.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

// An empty path fails here without calling stat. Because stat follows links, a link is judged by
// what it points to.
bool stat_path(const std::string& path, struct stat& info) {
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Tests on paths that are already normalised (normalising twice could change them).
bool is_file(const std::string& path) {
    struct stat info;
    // Anything that is not a folder counts as a file here: devices, pipes and sockets included.
    return stat_path(path, info) && !S_ISDIR(info.st_mode);
}

bool is_folder(const std::string& path) {
    struct stat info;
    return stat_path(path, info) && S_ISDIR(info.st_mode);
}

}  // namespace

bool file_exists(std::string_view path) {
    return is_file(normalize_path(path));
}

bool folder_exists(std::string_view path) {
    return is_folder(normalize_path(path));
}

bool is_regular_file(std::string_view path) {
    // The path is used as given, not normalised. A NUL byte would cut the C string short and so
    // test a different path, so such a path is refused before the copy.
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    struct stat info {};
    return ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_read_only(std::string_view path) {
    return read_only_path(normalize_path(path));
}

bool get_file_dates(std::string_view path, std::int64_t& created, std::int64_t& modified,
                    std::int64_t& attributes_modified, std::int64_t& data_size) {
    file_dates dates;
    // The outputs are written only after look_at_path succeeds, so a false result leaves the
    // caller's values as they were.
    if (!look_at_path(normalize_path(path), dates)) return false;
    created = dates.created;
    modified = dates.modified;
    attributes_modified = dates.attributes_modified;
    data_size = dates.size;
    return true;
}

void last_path_component(std::string_view path, std::string& out) {
    const std::string p = normalize_path(path);
    // For an existing file the name shown is its folder's, e.g. "/a/b/c.jpg" gives folder "/a/b"
    // and so "b". For a folder or a missing path it is the path's own last component.
    if (is_file(p)) {
        const auto slash = p.rfind('/');
        const std::string_view folder =
            slash == std::string::npos ? std::string_view() : std::string_view(p).substr(0, slash);
        out = std::string(last_component(folder));
    } else {
        out = std::string(last_component(p));
    }
}

std::string unique_folder_path(std::string_view path, std::string_view suffix,
                               std::string_view separator) {
    std::string candidate = normalize_path(path);
    // Only folders are tested, so a file standing at the candidate does not make it taken. With
    // suffix " copy" and separator " ", an existing folder "/x/Album" leads to "/x/Album copy",
    // then "/x/Album copy 2", "/x/Album copy 3", and so on.
    if (!is_folder(candidate)) return candidate;
    const std::string stem = candidate + std::string(suffix);
    candidate = stem;
    for (std::int64_t number = 2; is_folder(candidate); ++number)
        candidate = stem + std::string(separator) + std::to_string(number);
    return candidate;
}

bool keep_existing_files(string_list& paths) {
    // Each entry is normalised and tested by file_exists, so an entry naming a folder is dropped
    // too.
    std::erase_if(paths, [](const std::string& p) { return !file_exists(p); });
    return !paths.empty();
}

bool partition_existing_files(const string_list& paths, string_list& existing,
                              string_list& missing) {
    // The outputs are appended to, never cleared. An empty list gives true.
    bool none_missing = true;
    for (const std::string& p : paths) {
        if (file_exists(p)) {
            existing.push_back(p);
        } else {
            missing.push_back(p);
            none_missing = false;
        }
    }
    return none_missing;
}

}  // namespace osb
