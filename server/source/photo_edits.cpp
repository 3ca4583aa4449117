#include "server/source/photo_edits.h"

#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "imaging/image_file.h"
#include "imaging/orientation.h"
#include "metadata/key_constants.h"
#include "metadata/photo_family.h"
#include "metadata/tag_keys.h"
#include "metadata/writer/write_metadata.h"
#include "server/source/desktop_data_source.h"
#include "server/source/photo_paths.h"

namespace osb {
namespace {

namespace keys = meta::keys;

// Whether the source may change the file at the path.
bool may_change(const server_data_source& source, const std::string& path) {
    return source.write_enabled && is_editable_photo(path) && has_plain_sidecars(path) &&
           !is_read_only(path);
}

void add_written_tag(meta::tag_list& tags, std::string_view group, std::string_view key,
                     const std::string& value) {
    meta::add_tag(tags, "", group, key, value, "", 1, 1);
}

void rotate_list(const server_data_source& source, const string_list& paths, int op,
                 string_list& done) {
    for (const std::string& path : paths) {
        if (rotate_image(source, path, op)) done.push_back(path);
    }
}

}  // namespace

bool rotate_image(const server_data_source& source, const std::string& path, int op) {
    if (!may_change(source, path)) return false;
    pix::image_info info;
    (void)pix::read_image_info(path, info);  // the orientation stays 1 when the file gives none
    const unsigned orientation =
        pix::change_orientation(static_cast<unsigned>(op), info.orientation);
    meta::tag_list tags;
    add_written_tag(tags, keys::group::exif, keys::exif::orientation,
                    int_to_string(static_cast<int>(orientation)));
    return meta::write_metadata(path, tags);
}

void desktop_data_source::meta_rotate_image_left(const string_list& paths, string_list& done) {
    rotate_list(*this, paths, turn_left, done);
}

void desktop_data_source::meta_rotate_image_right(const string_list& paths, string_list& done) {
    rotate_list(*this, paths, turn_right, done);
}

bool desktop_data_source::meta_write_coloring_rating_flagging(const std::string& path,
                                                              const std::string& coloring,
                                                              const std::string& rating,
                                                              const std::string& flagging) {
    if (!may_change(*this, path)) return false;
    meta::tag_list tags;
    if (!rating.empty()) add_written_tag(tags, keys::group::xmp, keys::xmp::xmp_rating, rating);
    if (!coloring.empty()) add_written_tag(tags, keys::group::xmp, keys::xmp::xmp_label, coloring);
    // An empty flag removes the flag.
    add_written_tag(tags, keys::group::xmp, keys::xmp::kv_flag, flagging);
    return meta::write_xmp_metadata(path, tags);
}

void desktop_data_source::fs_recycle_file_list(const string_list& paths, string_list& done) {
    if (!write_enabled) return;
    static const string_list sidecar_extensions = {".THM", ".xmp"};
    for (const std::string& path : paths) {
        // Only a photo the listings could show goes, and its sidecars only after it.
        if (!is_editable_photo(path)) continue;
        // Found before the photo goes; each in any case (".THM", ".thm", ".XMP", ".xmp"), and
        // kept while another photo of the stem reads them.
        const std::vector<std::string> sidecars = meta::sidecars_going_with(path, sidecar_extensions);
        if (!move_to_trash(path)) continue;
        // The photo is done only when every sidecar went too.
        bool all_went = true;
        for (const std::string& sidecar : sidecars) {
            if (move_to_trash(sidecar)) continue;
            logf(log_level::warning, "server", "Can't move the sidecar %s to the Trash",
                 sidecar.c_str());
            all_went = false;
        }
        if (all_went) done.push_back(path);
    }
}

}  // namespace osb
