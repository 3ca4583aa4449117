// The browsing operations of the desktop data source: the folder listing with file counts and
// poster thumbnails, and the listing of a folder's image files as file records.
#include <array>

#include "foundation/file_queries.h"
#include "foundation/folder_walk.h"
#include "foundation/path.h"
#include "foundation/standard_folders.h"
#include "foundation/volumes.h"
#include "server/source/desktop_data_source.h"
#include "server/source/file_record.h"
#include "server/source/image_answer.h"
#include "server/source/photo_paths.h"

namespace osb {
namespace {

// The root listing: the user's Pictures, Documents, Desktop, Movies and Downloads folders
// (when the lookup names them; existence is not tested), then the mounted volumes with the
// start-up volume as "/".
string_list root_folders() {
    using lookup = bool (*)(std::string&);
    constexpr std::array<lookup, 5> lookups = {pictures_folder, documents_folder, desktop_folder,
                                               movies_folder, downloads_folder};
    string_list folders;
    for (lookup find : lookups) {
        std::string path;
        if (find(path)) folders.push_back(path);
    }
    // mounted_volumes is always true.
    (void)mounted_volumes(folders);
    return folders;
}

std::string folder_record(const std::string& folder, bool with_poster) {
    const string_list& extensions = listed_image_extensions();
    int count = 0;
    if (!count_files(folder, false, extensions, count)) count = 0;
    string_list sub_folders;
    // list_folders is always true.
    (void)list_folders(folder, false, sub_folders);
    std::string name;
    last_path_component(folder, name);

    std::string record = "url=" + folder + "&26name=" + name + "&26count=" +
                         int_to_string(count) + "&26countSubGroup=" +
                         int_to_string(static_cast<int>(sub_folders.size())) + "&26kind=folder";
    if (with_poster && count > 0) {
        string_list files;
        // False only for an empty path, which gives no files either.
        (void)list_files(folder, false, extensions, files);
        if (!files.empty()) {
            pix::data poster;
            make_jpeg_answer(thumbnail_size, files.front(), poster);
            if (poster.length() > 0) {
                std::string hex;
                bytes_to_hex(poster.view(), hex);
                record += "&26posterImage=" + hex;
            }
        }
    }
    return record;
}

}  // namespace

void desktop_data_source::fs_scan_folder_list(const std::string& folder, string_list& records) {
    const bool root = folder.empty() || folder == "/";
    string_list folders;
    if (root) {
        folders = root_folders();
    } else {
        // list_folders is always true.
        (void)list_folders(folder, false, folders);
    }
    // The request "/" lists the root without posters.
    const bool posters = poster_images && folder != "/";
    for (const std::string& path : folders) records.push_back(folder_record(path, posters));
}

void desktop_data_source::fs_scan_file_list(const std::string& folder, string_list& records) {
    string_list files;
    // False only for an empty path, which gives no files either.
    (void)list_files(folder, false, listed_image_extensions(), files);
    for (const std::string& path : files) {
        std::string name;
        file_name(path, name);
        records.push_back(make_file_record(*this, path, name));
    }
}

}  // namespace osb
