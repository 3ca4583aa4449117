#include "foundation/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <functional>
#include <memory>

#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/platform/packages.h"
#include "foundation/volumes.h"

namespace osb {
namespace {

// System folders of the start-up volume that one-level folder listings never show.
constexpr std::array<std::string_view, 20> kSystemFolders = {
    "bin",  "boot", "dev", "etc",  "lib",  "lib32", "lib64", "libx32", "lost+found", "net",
    "proc", "root", "run", "sbin", "snap", "srv",   "sys",   "tmp",    "usr",        "var"};

struct fts_closer {
    void operator()(FTS* walk) const { fts_close(walk); }
};
using fts_handle = std::unique_ptr<FTS, fts_closer>;

struct dir_closer {
    void operator()(DIR* dir) const { closedir(dir); }
};
using dir_handle = std::unique_ptr<DIR, dir_closer>;

bool is_hidden_name(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

// Opens a walk on one root: the root itself is followed when it is a symbolic link, the
// working directory stays, links below the root are not followed.
fts_handle open_walk(const std::string& root, int extra_options) {
    std::string copy = root;
    char* roots[] = {copy.data(), nullptr};
    return fts_handle(
        fts_open(roots, FTS_COMFOLLOW | FTS_NOCHDIR | FTS_PHYSICAL | extra_options, nullptr));
}

// The root of a file walk: normalised, without trailing "/"; "/" stays "/". Empty when the
// folder is empty.
std::string walk_root(std::string_view folder) {
    if (folder.empty()) return std::string();
    std::string root = normalize_path(folder);
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (root.empty()) return "/";  // the folder was made of separators only: the root folder
    return root;
}

// The one walk behind list_files and count_files: calls take(path) for every matching file.
bool walk_files(std::string_view folder, bool recursive, const string_list& extensions,
                const std::function<void(const char*)>& take) {
    const std::string root = walk_root(folder);
    if (root.empty()) return false;
    // Hidden and package folders are not walked, the root included; a one-level walk of a
    // folder with a hidden component below its first character yields nothing.
    if (is_hidden_name(last_component(root)) || is_package(root)) return true;
    if (!recursive && root.find("/.", 1) != std::string::npos) return true;

    fts_handle walk = open_walk(root, FTS_XDEV);
    if (!walk) return false;

    while (FTSENT* entry = fts_read(walk.get())) {
        switch (entry->fts_info) {
            case FTS_D:
                if (entry->fts_level == FTS_ROOTLEVEL) break;
                // A one-level walk never enters sub-folders; a recursive one skips hidden
                // folders and packages with everything below them.
                if (!recursive || is_hidden_name(entry->fts_name) || is_package(entry->fts_path)) {
                    fts_set(walk.get(), entry, FTS_SKIP);
                }
                break;
            case FTS_F:
            case FTS_NSOK:
                // A file given as the root counts in a recursive walk only.
                if (!recursive && entry->fts_level != 1) break;
                if (is_hidden_name(entry->fts_name)) break;
                if (name_has_extension(entry->fts_name, extensions)) take(entry->fts_path);
                break;
            default:  // links, post-order folders, unreadable folders and errors
                break;
        }
    }
    return true;
}

}  // namespace

bool name_has_extension(std::string_view name, const string_list& extensions) {
    return name.size() >= 5 && has_extension_in_list(name, extensions);
}

bool is_package(std::string_view path) {
    // The name decides first, so walks examine only folders that carry a package suffix.
    if (path.empty() || !has_extension(path, platform::kPackageSuffixes)) return false;
    return folder_exists(path);
}

bool is_browsable_folder(std::string_view path) {
    if (path.empty()) return false;
    const std::string boot = boot_volume_path();
    if (path == boot) return false;
    for (std::string_view name : kSystemFolders) {
        if (path == join_path(boot, name)) return false;
    }
    if (is_package(path)) return false;
    if (!folder_exists(path) && !file_exists(path)) return false;
    return !is_hidden_name(last_component(path));
}

bool list_folders(std::string_view folder, bool recursive, string_list& out) {
    if (folder.empty()) return true;
    const std::string root(folder);

    if (!recursive) {
        dir_handle dir(opendir(root.c_str()));
        if (!dir) return true;
        while (const dirent* item = readdir(dir.get())) {
            std::string_view name = item->d_name;
            if (is_hidden_name(name)) continue;
            struct stat info {};
            if (fstatat(dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(info.st_mode)) {
                continue;
            }
            std::string path = join_path(root, name);
            if (is_browsable_folder(path)) out.push_back(std::move(path));
        }
        return true;
    }

    fts_handle walk = open_walk(root, 0);
    if (!walk) return true;
    while (FTSENT* entry = fts_read(walk.get())) {
        if (entry->fts_level == FTS_ROOTLEVEL) continue;
        // Hidden items directly inside the folder are left out with everything below them.
        if (entry->fts_level == 1 && is_hidden_name(entry->fts_name)) {
            fts_set(walk.get(), entry, FTS_SKIP);
            continue;
        }
        bool is_folder = false;
        switch (entry->fts_info) {
            case FTS_D:
            case FTS_DC:
                is_folder = true;
                break;
            case FTS_SL:  // a link to a folder is listed, not entered
                is_folder = folder_exists(entry->fts_path);
                break;
            default:
                break;
        }
        if (is_folder) out.emplace_back(entry->fts_path);
    }
    return true;
}

bool list_files(std::string_view folder, bool recursive, const string_list& extensions,
                string_list& out) {
    return walk_files(folder, recursive, extensions,
                      [&out](const char* path) { out.emplace_back(path); });
}

bool count_files(std::string_view folder, bool recursive, const string_list& extensions,
                 int& count) {
    count = 0;
    return walk_files(folder, recursive, extensions, [&count](const char*) {
        if (count < INT_MAX) ++count;
    });
}

}  // namespace osb
