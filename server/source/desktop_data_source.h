// osb::desktop_data_source: the data source over the local file system and the photos'
// metadata. One is made for each data request on the request worker thread and destroyed
// when the request ends; it starts and ends the XMP toolkit around its work, holding the
// toolkit's lock for its life so that work on other threads (the index requests) waits.
#pragma once

#include <mutex>

#include "server/source/server_data_source.h"

namespace osb {

class desktop_data_source : public server_data_source {
  public:
    // With init_metadata, starts the XMP toolkit (ended by the destructor).
    explicit desktop_data_source(bool init_metadata);
    ~desktop_data_source() override;
    desktop_data_source(const desktop_data_source&) = delete;
    desktop_data_source& operator=(const desktop_data_source&) = delete;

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

  private:
    std::unique_lock<std::recursive_mutex> toolkit_lock_;  // first: held before the start
    bool metadata_started_ = false;
};

}  // namespace osb
