/*
 * Decides which paths the client may change. is_editable_photo refuses relative paths, NUL bytes
 * and any "." or ".." component before it looks at the file at all; it then needs a listed
 * extension and an lstat that reports a regular file, so a symbolic link fails even when it leads
 * to a photo. has_plain_sidecars refuses a photo whose found XMP sidecar exists but is not a
 * regular file. The extension list is built once, on first use.
 */
#include "server/source/photo_paths.h"

#include <sys/stat.h>

#include <string>

#include "foundation/file_sidecars.h"
#include "foundation/folder_walk.h"
#include "foundation/path.h"
#include "imaging/image_formats.h"

namespace osb {
namespace {

// A regular file, not a link to one.
bool lstat_is_regular(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool has_dot_component(std::string_view path) {
    for (const std::string& component : split(path, "/")) {
        if (component == "." || component == "..") return true;
    }
    return false;
}

}  // namespace

const string_list& listed_image_extensions() {
    static const string_list extensions = [] {
        string_list out;
        pix::get_image_extensions(out);
        return out;
    }();
    return extensions;
}

bool is_editable_photo(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos ||
        has_dot_component(path)) {
        return false;
    }
    // The leading '/' was checked above, so rfind always finds one: "/a/b.jpg" gives the name
    // "b.jpg".
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return name_has_extension(name, listed_image_extensions()) &&
           lstat_is_regular(std::string(path));
}

bool has_plain_sidecars(std::string_view path) {
    static const string_list xmp = {".xmp"};
    for (const std::string& sidecar : find_sidecar_names(path, xmp)) {
        struct stat info {};
        // A sidecar that lstat cannot find is skipped, not refused; only one that exists as a
        // non-regular file fails the photo.
        if (::lstat(sidecar.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
    }
    return true;
}

}  // namespace osb
