#include "desktop/import_image_info.h"

#include <optional>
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
    const bool media = is_media_file(source_path);
    // What the source is now, asked once: a remote movie or sound is neither fetched nor cached.
    std::optional<source_identity> now;
    bool reached = false;
    if (local) {
        now = read_source_identity(source_path);
    } else if (!media) {
        remote_answer said = ask_remote_source(source);
        now = said.identity;
        reached = said.reached;
    }
    std::string cache_path;
    if (local)
        make_cache_file_name(root, size, source_path, cache_path);
    else
        make_remote_cache_file_name(root, size, source.user, source_path, cache_path);
    const bool cached = !root.empty() && cache_copy_serves(cache_path, now);

    if (mode == 1 && !cached) {
        // A remote source whose server is not reached shows the placeholder, as the import does.
        std::string path = source_path;
        if (!local)
            path = media || !reached ? std::string()
                                     : download_to_cache(source, root, now ? &*now : nullptr);
        const bool read = pix::read_image_info(shown_path(path), info);
        if (read) fit_size(info.width, info.height, size, info.width, info.height);
        return read;
    }
    // A remote source is read from its fetched copy, when there is one that stands for the file
    // now (nothing is fetched).
    std::string path = source_path;
    if (!local) path = now ? fetched_copy_path(source, root) : std::string();
    return pix::read_image_info(shown_path(path), info);
}

}  // namespace osb
