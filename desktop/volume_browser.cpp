// The base behaviour of every volume browser operation.
#include "desktop/volume_browser.h"

namespace osb {

open_option volume_browser::get_open_option(std::string_view) {
    return open_option();
}
// Appends nothing to out and reports failure, so a kind that lists no volumes needs no override.
bool volume_browser::get_volumes(string_list&) {
    return false;
}
bool volume_browser::get_folders(std::string_view, bool, string_list&) {
    return false;
}
bool volume_browser::get_files(std::string_view, bool, const string_list&, string_list&) {
    return false;
}
bool volume_browser::get_files_info(std::string_view, bool, const string_list&,
                                    std::vector<file_info>&) {
    return false;
}
bool volume_browser::create_folder(std::string_view) {
    return false;
}
bool volume_browser::delete_folder(std::string_view) {
    return false;
}
bool volume_browser::rename_folder(std::string_view, std::string_view) {
    return false;
}
bool volume_browser::folder_exists(std::string_view) {
    return false;
}
bool volume_browser::add_file_to_folder(std::string_view, std::string_view) {
    return false;
}
std::unique_ptr<stream> volume_browser::open_write_stream(std::string_view) {
    return nullptr;
}
std::unique_ptr<stream> volume_browser::open_read_stream(std::string_view) {
    return nullptr;
}
bool volume_browser::delete_file(std::string_view) {
    return false;
}
bool volume_browser::rename_file(std::string_view, std::string_view) {
    return false;
}
bool volume_browser::file_exists(std::string_view) {
    return false;
}
// The current time rather than a failure marker, so only an override gives a file's real date.
date_time volume_browser::get_file_date(std::string_view) {
    return date_time::now();
}
// 0 here cannot be told apart from an empty file; a caller needing the difference tests
// file_exists first.
std::int64_t volume_browser::get_file_size(std::string_view) {
    return 0;
}
file_info volume_browser::get_file_info(std::string_view) {
    return file_info();
}
// Kinds need not override these two.
void volume_browser::empty_operation() {}
int volume_browser::zero_operation() {
    return 0;
}
bool volume_browser::copy_file(std::string_view, std::string_view, bool) {
    return false;
}

// Example: false_flag 3 sets flags 0 to 2 and 4 to 19 true and flag 3 false; a false_flag of 20 or
// more never matches i, so every flag is true. volume_kind is set last, so an observer of it finds
// the flags already in place.
void volume_browser::set_capabilities(std::size_t false_flag, std::int32_t kind) {
    for (std::size_t i = 0; i < capabilities.size(); ++i) capabilities[i].set(i != false_flag);
    volume_kind.set(kind);
}

}  // namespace osb
