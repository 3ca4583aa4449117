/*
 * Serves the desktop data source's metadata reads, Trash moves, JPEG renderings and photo search.
 * Each object holds the XMP toolkit lock from construction until destruction. It starts and stops
 * the toolkit itself only when built with init_metadata. Image commands pass a pixel size to
 * make_jpeg_answer, which renders the photo. Search reads the index file in the Preferences
 * folder.
 */
#include "server/source/desktop_data_source.h"

#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/open_option.h"
#include "foundation/path.h"
#include "foundation/standard_folders.h"
#include "metadata/xmp/xmp_toolkit.h"
#include "server/search/search_index.h"
#include "server/source/file_record.h"
#include "server/source/image_answer.h"
#include "server/source/photo_paths.h"

namespace osb {

// The lock is taken in the member initializer, so it is held before xmp_initialize runs and until
// after xmp_terminate in the destructor.
desktop_data_source::desktop_data_source(bool init_metadata)
    : toolkit_lock_(meta::lock_xmp_toolkit()) {
    // metadata_started_ records whether initialization succeeded, so the destructor terminates
    // only a toolkit this object started.
    if (init_metadata) metadata_started_ = meta::xmp_initialize();
}

desktop_data_source::~desktop_data_source() {
    if (metadata_started_) meta::xmp_terminate();
}

void desktop_data_source::meta_read_coloring_rating_flagging_access(const std::string& path,
                                                                    file_values& values) {
    get_coloring_rating_flagging_access_datetime_from_tag(path, values);
}

void desktop_data_source::fs_recycle_file_list(const string_list& paths, string_list& done) {
    // With writing disabled nothing is moved and `done` is left as it was.
    if (!write_enabled) return;
    static const string_list sidecar_extensions = {".THM", ".xmp"};
    for (const std::string& path : paths) {
        // Only a photo the listings could show goes, and its sidecars only after it.
        if (!is_editable_photo(path) || !move_to_trash(path)) continue;
        done.push_back(path);
        for (const std::string& extension : sidecar_extensions) {
            const std::string sidecar = replace_extension(path, extension);
            // A missing sidecar is skipped. A sidecar that fails to move is only logged, and the
            // photo stays in `done`.
            if (is_regular_file(sidecar) && !move_to_trash(sidecar))
                logf(log_level::warning, "server", "Can't move the sidecar %s to the Trash",
                     sidecar.c_str());
        }
    }
}

void desktop_data_source::thumbnail_image(const std::string& path, pix::data& answer) {
    make_jpeg_answer(thumbnail_size, path, answer);
}

void desktop_data_source::fullscreen_image(const std::string& path, pix::data& answer) {
    make_jpeg_answer(fullscreen_size, path, answer);
}

void desktop_data_source::fullresolution_image(const std::string& path, pix::data& answer) {
    make_jpeg_answer(fullscreen_size, path, answer);
}

// Sizes below 1 leave `answer` untouched, because make_jpeg_answer returns at once for them.
void desktop_data_source::resized_image(int size, const std::string& path, pix::data& answer) {
    make_jpeg_answer(size, path, answer);
}

bool desktop_data_source::fs_search_file_list(const std::string& query, const std::string& order,
                                              string_list& paths) {
    std::string preferences;
    // Without a Preferences folder the search succeeds with no paths.
    if (!preferences_folder(preferences)) return true;
    search_index_path = preferences + "/ZENTA_search.idx";
    db_search index;
    open_options found;
    // A failed search finds nothing (the reason is in the log); only a refusal answers an error.
    if (index.open_default()) (void)index.search(query, order, found);
    (void)index.close();
    if (index.refused()) return false;
    paths_from_open_options(found, paths);
    return true;
}

}  // namespace osb
