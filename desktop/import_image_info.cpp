#include "desktop/import_image_info.h"

#include <string>

#include "desktop/cache_fetch.h"
#include "desktop/import_cache.h"
#include "desktop/media_files.h"
#include "foundation/file_queries.h"
#include "foundation/url.h"
#include "imaging/image_file.h"

namespace osb {

namespace {

// The path itself, or what is shown in its place.
std::string shown_path(const std::string& path) {
    if (!file_exists(path) || is_media_file(path)) return media_placeholder_path(path);
    return path;
}

}  // namespace

bool read_import_image_info(const open_option& source, pix::image_info& info, int mode, int size) {
    std::string root;
    get_cache_folder(root);
    const std::string source_path = url_path(source.url);
    const bool local = is_local_location(source.url);
    std::string cache_path;
    make_cache_file_name(root, size, source_path, cache_path);
    const bool cached = !root.empty() && cache_copy_serves(cache_path, source_path, local);

    if (mode == 1 && !cached) {
        // A remote movie or sound is not fetched: its placeholder does not depend on its bytes.
        const std::string path = shown_path(
            local || is_media_file(source_path) ? source_path : download_to_cache(source, root));
        const bool read = pix::read_image_info(path, info);
        if (read) fit_size(info.width, info.height, size, info.width, info.height);
        return read;
    }
    // A remote source is read from its fetched copy, when there is one (nothing is fetched).
    return pix::read_image_info(shown_path(local ? source_path : fetched_copy_path(source, root)),
                                info);
}

}  // namespace osb
