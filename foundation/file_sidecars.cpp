// Sidecar families: one operation for the file, then the same for each existing sidecar.
#include "foundation/file_sidecars.h"

#include <utility>

#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/folder_listing.h"
#include "foundation/path.h"

namespace osb {
namespace {

// Runs op on the file, then on each existing sidecar with its own extension (dot included);
// the file's result.
template <typename Op>
bool with_sidecars(const std::string& path, const string_list& extensions, Op op) {
    // The sidecars are listed before op touches anything, so files the op creates or moves away do
    // not change which sidecars are handled.
    const std::vector<std::string> sidecars = find_sidecars(path, extensions);
    // The file itself gets an empty extension, which the callers read as "use the target as
    // given". Only this result is returned; the sidecars' results are ignored.
    const bool result = op(path, std::string());
    for (const std::string& sidecar : sidecars) {
        std::string extension;
        // The extension keeps its dot and its case, e.g. ".XMP" from "IMG_1.XMP", so the sidecar's
        // copy or move keeps the extension it has.
        file_extension(sidecar, extension);
        op(sidecar, extension);
    }
    return result;
}

template <typename Op>
bool for_each_path(const string_list& paths, Op op) {
    // The result is overwritten by each path, so it is the last path's result, and false for an
    // empty list. A failed path does not stop the rest.
    bool result = false;
    for (const std::string& path : paths) result = op(path);
    return result;
}

// The listed names that are regular files.
std::vector<std::string> regular_files(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (std::string& name : names)
        if (is_regular_file(name)) found.push_back(std::move(name));
    return found;
}

}  // namespace

std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions) {
    return regular_files(find_sidecar_names(path, extensions));
}

std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions,
                                       const folder_listing& listing) {
    return regular_files(listing.sidecar_names(path, extensions));
}

std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions,
                                       run_listings& listings) {
    // With no extensions, or a path that normalises to empty, nothing is looked up. Otherwise the
    // run's shared listing of the folder is used, not a fresh read.
    if (extensions.empty() || normalize_path(path).empty()) return {};
    return find_sidecars(path, extensions, listings.of(sidecar_folder(path)));
}

std::vector<std::string> find_sidecar_names(std::string_view path, const string_list& extensions) {
    if (extensions.empty() || normalize_path(path).empty()) return {};
    // This form reads the folder anew on every call.
    return folder_listing(sidecar_folder(path)).sidecar_names(path, extensions);
}

bool copy_with_sidecars(std::string_view from, std::string_view to, bool overwrite,
                        const string_list& extensions) {
    const std::string target(to);
    return with_sidecars(std::string(from), extensions,
                         [&](const std::string& source, const std::string& extension) {
                             // A sidecar goes to the target with its extension replaced by the
                             // sidecar's own, so "B.jpg" as the target gives "B" with ".XMP" for
                             // an "A.XMP" sidecar.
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
                             // move_into_folder keeps each item's own name, so the extension
                             // passed in is not needed.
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
        // Each target is built from the folder and the path's name, and the same overwrite rule
        // and extensions apply to every path.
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
