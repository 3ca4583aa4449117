// osb::desktop_data_source: the data source over the local file system and the photos'
// metadata. One is made for each data request on the request worker thread and destroyed
// when the request ends. It holds nothing of the XMP toolkit: the metadata module starts it
// once for the process and takes its lock only around its own calls into it.
// Its operations live with their concern: the listings in folder_listing.cpp, the records in
// file_record.cpp and exif_record.cpp, the edits and the Trash in photo_edits.cpp, the images in
// image_answer.cpp and the search in file_search.cpp.
#pragma once

#include "server/source/server_data_source.h"

namespace osb {

class desktop_data_source : public server_data_source {
  public:
    void fs_scan_folder_list(const std::string& folder, string_list& records) override;
    void fs_scan_file_list(const std::string& folder, string_list& records) override;
    void fs_recycle_file_list(const string_list& paths, string_list& done) override;
    void meta_rotate_image_left(const string_list& paths, string_list& done) override;
    void meta_rotate_image_right(const string_list& paths, string_list& done) override;
    void meta_read_coloring_rating_flagging_access(const std::string& path,
                                                   file_values& values) override;
    [[nodiscard]] bool meta_write_coloring_rating_flagging(const std::string& path,
                                                           const std::string& coloring,
                                                           const std::string& rating,
                                                           const std::string& flagging) override;
    void meta_read_exif(const std::string& path, exif_fields& fields) override;
    void thumbnail_image(const std::string& path, pix::data& answer) override;
    void fullscreen_image(const std::string& path, pix::data& answer) override;
    void fullresolution_image(const std::string& path, pix::data& answer) override;
    void resized_image(int size, const std::string& path, pix::data& answer) override;
    // The paths of the indexed photos matching the query, from "ZENTA_search.idx" in the
    // Preferences folder (made when missing); the order key is not used. False, no paths,
    // when the query is refused for its cost.
    [[nodiscard]] bool fs_search_file_list(const std::string& query, const std::string& order,
                                           string_list& paths) override;
};

}  // namespace osb
