// The sidecars that go with a photo, and the other photos of its stem that keep them.
#include "metadata/photo_family.h"

#include <sys/stat.h>

#include "foundation/file_sidecars.h"
#include "foundation/folder_listing.h"
#include "imaging/image_formats.h"
#include "metadata/reading/scanner.h"

namespace meta {
namespace {

const osb::string_list& image_extensions() {
    static const osb::string_list extensions = [] {
        osb::string_list out;
        pix::get_image_extensions(out);
        return out;
    }();
    return extensions;
}

// A regular file, not a link to one.
bool is_plain_file(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> sidecars_going_with(std::string_view path,
                                             const osb::string_list& extensions) {
    const osb::folder_listing listing(osb::sidecar_folder(path));
    for (const std::string& other : listing.sidecar_names(path, image_extensions()))
        if (is_sidecar_file(other) && is_plain_file(other)) return {};
    return osb::find_sidecars(path, extensions, listing);
}

}  // namespace meta
