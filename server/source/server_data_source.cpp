/*
 * Gives the base data source its command list and its do-nothing operations. The constructor fills
 * commands from data_command_names in their order, and is_supported_command and
 * get_supported_commands read only that list, so a derived source that edits commands changes what
 * both report. Each base operation leaves its outputs untouched. fs_search_file_list answers true,
 * so an unserved search yields an empty list rather than a refusal, while
 * meta_write_coloring_rating_flagging answers false, so the write counts as not done.
 * set_client_session only stores its four values.
 */
#include "server/source/server_data_source.h"

namespace osb {

server_data_source::server_data_source() {
    for (std::string_view name : data_command_names) commands.emplace_back(name);
}

void server_data_source::fs_scan_folder_list(const std::string&, string_list&) {}
void server_data_source::fs_scan_file_list(const std::string&, string_list&) {}
void server_data_source::fs_recycle_file_list(const string_list&, string_list&) {}
bool server_data_source::fs_search_file_list(const std::string&, const std::string&,
                                             string_list&) {
    return true;
}
void server_data_source::meta_read() {}
void server_data_source::meta_write() {}
void server_data_source::meta_rotate_image_left(const string_list&, string_list&) {}
void server_data_source::meta_rotate_image_right(const string_list&, string_list&) {}
void server_data_source::meta_read_coloring_rating_flagging_access(const std::string&,
                                                                   file_values&) {}
bool server_data_source::meta_write_coloring_rating_flagging(const std::string&,
                                                             const std::string&,
                                                             const std::string&,
                                                             const std::string&) {
    return false;
}
void server_data_source::meta_read_exif(const std::string&, exif_fields&) {}
void server_data_source::thumbnail_image(const std::string&, pix::data&) {}
void server_data_source::fullscreen_image(const std::string&, pix::data&) {}
void server_data_source::fullresolution_image(const std::string&, pix::data&) {}
void server_data_source::resized_image(int, const std::string&, pix::data&) {}

bool server_data_source::is_supported_command(const std::string& command) const {
    // With the default list, "meta_read" is supported but "/meta_read" or "Meta_read" is not.
    return list_contains(commands, command);
}

void server_data_source::get_supported_commands(std::string& out) const {
    // With the 16 default names the text begins "fs_scan_folder_list;fs_scan_file_list;".
    out = join(commands, ";");
}

void server_data_source::set_client_session(const std::string& path, const std::string& username,
                                            const std::string& password,
                                            const std::string& appversion) {
    client_path = path;
    client_username = username;
    client_password = password;
    client_appversion = appversion;
}

}  // namespace osb
