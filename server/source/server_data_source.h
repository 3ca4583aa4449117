// osb::server_data_source: the base of the data sources behind the client's data paths, and
// the seam the tests replace: one virtual operation per command, the base versions doing
// nothing. This header is all the command table (server/protocol/data_commands.h) knows of a
// data source: the command names, the values that travel out of the operations (plain
// structs), the sizes of the image commands and the two records made from the operations.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "imaging/bitmap.h"

namespace osb {

// The commands a data source serves, in the order of its `commands` list: the client's data
// paths without their "/". The command table has one row for each, in this order.
inline constexpr std::array<std::string_view, 16> data_command_names = {
    "fs_scan_folder_list",
    "fs_scan_file_list",
    "fs_recycle_file_list",
    "fs_search_file_list",
    "meta_read",
    "meta_write",
    "meta_rotate_image_left",
    "meta_rotate_image_right",
    "meta_read_exif",
    "meta_read_coloring_rating_flagging_access",
    "meta_write_coloring_rating_flagging",
    "thumbnail_image",
    "fullscreen_image",
    "fullresolution_image",
    "resized_image",
    "client_session",
};

// The sizes of the image commands.
inline constexpr int thumbnail_size = 128;
inline constexpr int fullscreen_size = 1024;
inline constexpr int default_resized_size = 2560;

// What a file record says about one image file, each field "" when unknown.
struct file_values {
    std::string coloring;      // the colour label text
    std::string rating;        // 0 to 5
    std::string flagging;      // the flag text
    std::string access;        // "ro" or "rw"
    std::string time_capture;  // "%d/%m/%Y %H:%M:%S"
    std::string time_file;     // the same layout
};

// The fields of the exif record after "url" and "name", in record order.
struct exif_fields {
    std::string coloring;
    std::string rating;
    std::string flagging;
    std::string access;
    std::string dimensions;
    std::string exposure;
    std::string exposure_bias;
    std::string iso;
    std::string flash;
    std::string metering;
    std::string exposure_program;
    std::string focal_len;
    std::string wb;
    std::string make;
    std::string model;
    std::string cospace;
    std::string time_capture;
    std::string lat;
    std::string lon;
    std::string headline;
    std::string description;
    std::string artist;
    std::string keywords;
    std::string dunmoor_notes;
    std::string img_location;
    std::string img_city;
    std::string img_state;
    std::string img_country;
};

class server_data_source {
  public:
    virtual ~server_data_source() = default;

    virtual void fs_scan_folder_list(const std::string& folder, string_list& records);
    virtual void fs_scan_file_list(const std::string& folder, string_list& records);
    virtual void fs_recycle_file_list(const string_list& paths, string_list& done);
    // False when the search was refused for its cost (too many terms, too long a run): the
    // request then answers an error rather than an empty list.
    [[nodiscard]] virtual bool fs_search_file_list(const std::string& query,
                                                   const std::string& order, string_list& paths);
    virtual void meta_read();
    virtual void meta_write();
    virtual void meta_rotate_image_left(const string_list& paths, string_list& done);
    virtual void meta_rotate_image_right(const string_list& paths, string_list& done);
    virtual void meta_read_coloring_rating_flagging_access(const std::string& path,
                                                           file_values& values);
    [[nodiscard]] virtual bool meta_write_coloring_rating_flagging(const std::string& path,
                                                                   const std::string& coloring,
                                                                   const std::string& rating,
                                                                   const std::string& flagging);
    virtual void meta_read_exif(const std::string& path, exif_fields& fields);
    virtual void thumbnail_image(const std::string& path, pix::data& answer);
    virtual void fullscreen_image(const std::string& path, pix::data& answer);
    virtual void fullresolution_image(const std::string& path, pix::data& answer);
    virtual void resized_image(int size, const std::string& path, pix::data& answer);

    // Whether the command is one of `commands`, compared exactly.
    [[nodiscard]] bool is_supported_command(const std::string& command) const;
    // out := the `commands` joined by ";".
    void get_supported_commands(std::string& out) const;
    // Keeps the values of a "client_session" command.
    void set_client_session(const std::string& path, const std::string& username,
                            const std::string& password, const std::string& appversion);

    string_list commands;  // data_command_names, in their order
    std::string client_path;
    std::string client_username;
    std::string client_password;
    std::string client_appversion;
    bool write_enabled = true;  // the "Support Writing" switch: every change to files needs it
    bool poster_images = true;  // the "Read Folder Thumbnail" switch: posters in folder listings

  protected:
    server_data_source();
    server_data_source(const server_data_source&) = default;
    server_data_source& operator=(const server_data_source&) = default;
};

// "url=", path, "&26name=", name and the file values of the source's
// meta_read_coloring_rating_flagging_access, each field behind "&26key=" (file_record.cpp).
std::string make_file_record(server_data_source& source, const std::string& path,
                             const std::string& name);

// "url=", path, "&26name=", name and the 28 fields of the source's meta_read_exif in record
// order, each behind "&26key="; lat and lon come from the city database when the photo names
// a city but carries no position (exif_record.cpp).
std::string make_exif_record(server_data_source& source, const std::string& path,
                             const std::string& name);

}  // namespace osb
