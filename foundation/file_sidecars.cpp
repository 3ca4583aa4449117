// Sidecar families: one operation for the file, then the same for each existing sidecar.
#include "foundation/file_sidecars.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/path.h"

namespace osb {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Runs op on the file, then on each existing sidecar with its own extension (dot included);
// the file's result.
template <typename Op>
bool with_sidecars(const std::string& path, const string_list& extensions, Op op) {
    const std::vector<std::string> sidecars = find_sidecars(path, extensions);
    const bool result = op(path, std::string());
    for (const std::string& sidecar : sidecars) {
        std::string extension;
        file_extension(sidecar, extension);
        op(sidecar, extension);
    }
    return result;
}

template <typename Op>
bool for_each_path(const string_list& paths, Op op) {
    bool result = false;
    for (const std::string& path : paths) result = op(path);
    return result;
}

}  // namespace

std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions) {
    std::vector<std::string> found;
    for (std::string& sidecar : find_sidecar_names(path, extensions)) {
        struct stat info;
        if (::stat(sidecar.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            found.push_back(std::move(sidecar));
    }
    return found;
}

std::vector<std::string> find_sidecar_names(std::string_view path, const string_list& extensions) {
    const std::string file = normalize_path(path);
    std::vector<std::string> found;
    if (file.empty() || extensions.empty()) return found;
    // The path without its extension, as replace_extension cuts it.
    std::string stem = replace_extension(file, ".");
    stem.pop_back();
    const std::string folder = parent_folder(stem);
    const std::string_view stem_name = last_component(stem);
    const std::string_view own_name = last_component(file);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    std::vector<std::pair<std::size_t, std::string>> matches;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= stem_name.size() || !name.starts_with(stem_name) || name == own_name)
            continue;
        const std::string_view rest = name.substr(stem_name.size());
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            std::string_view wanted = extensions[i];
            if (!wanted.starts_with('.')) {
                if (rest.front() != '.') break;
                if (same_ignoring_case(rest.substr(1), wanted)) {
                    matches.emplace_back(i, std::string(name));
                    break;
                }
            } else if (same_ignoring_case(rest, wanted)) {
                matches.emplace_back(i, std::string(name));
                break;
            }
        }
    }
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    for (const auto& [index, name] : matches) found.push_back(join_path(folder, name));
    return found;
}

bool copy_with_sidecars(std::string_view from, std::string_view to, bool overwrite,
                        const string_list& extensions) {
    const std::string target(to);
    return with_sidecars(std::string(from), extensions,
                         [&](const std::string& source, const std::string& extension) {
                             return copy_file(
                                 source,
                                 extension.empty() ? target : replace_extension(target, extension),
                                 overwrite);
                         });
}

bool move_with_sidecars(std::string_view from, std::string_view to, const string_list& extensions) {
    const std::string target(to);
    return with_sidecars(std::string(from), extensions,
                         [&](const std::string& source, const std::string& extension) {
                             return move_file(source, extension.empty()
                                                          ? target
                                                          : replace_extension(target, extension));
                         });
}

bool move_into_folder_with_sidecars(std::string_view path, std::string_view folder,
                                    const string_list& extensions) {
    return with_sidecars(std::string(path), extensions,
                         [&](const std::string& item, const std::string&) {
                             return move_into_folder(item, folder);
                         });
}

bool delete_with_sidecars(std::string_view path, const string_list& extensions) {
    return with_sidecars(
        std::string(path), extensions,
        [](const std::string& item, const std::string&) { return delete_file(item); });
}

bool trash_with_sidecars(std::string_view path, const string_list& extensions) {
    return with_sidecars(
        std::string(path), extensions,
        [](const std::string& item, const std::string&) { return move_to_trash(item); });
}

bool copy_files_to_folder(const string_list& paths, std::string_view folder, bool overwrite,
                          const string_list& extensions) {
    const std::string target_folder(folder);
    return for_each_path(paths, [&](const std::string& path) {
        return copy_with_sidecars(path, path_in_folder(path, target_folder, ""), overwrite,
                                  extensions);
    });
}

bool move_files_into_folder(const string_list& paths, std::string_view folder,
                            const string_list& extensions) {
    return for_each_path(paths, [&](const std::string& path) {
        return move_into_folder_with_sidecars(path, folder, extensions);
    });
}

bool delete_files(const string_list& paths, const string_list& extensions) {
    return for_each_path(
        paths, [&](const std::string& path) { return delete_with_sidecars(path, extensions); });
}

bool trash_files(const string_list& paths, const string_list& extensions) {
    return for_each_path(
        paths, [&](const std::string& path) { return trash_with_sidecars(path, extensions); });
}

}  // namespace osb
