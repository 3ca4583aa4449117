/*
 * Maps the volume browser's operations onto the Collections catalogue. Folders become albums and
 * files become image references, and each call hands its work to the one catalogue_ member and
 * returns that member's result. File operations take an image's album to be the folder part of its
 * own path, found by album_of. get_folders also records its request in the process-wide listing
 * state. Streams never carry catalogue bytes: a write stream only files a reference, and a read
 * stream opens the real file at the path inside an adapter.
 */
#include "desktop/bd_volume_browser.h"

#include "foundation/fs_stream.h"
#include "foundation/path.h"

namespace osb {

namespace {

// The album (folder) and the image path of a path given to the file operations.
std::string album_of(std::string_view path) {
    std::string folder, name;
    split_path(path, folder, name);
    return folder;
}

}  // namespace

bd_volume_browser::bd_volume_browser() {
    set_capabilities(11, volume_kind_catalogue);
}

bd_volume_browser::~bd_volume_browser() = default;

bool bd_volume_browser::open(const std::string& path) {
    return catalogue_.open(path);
}

bool bd_volume_browser::open_default() {
    // With no catalogue_path set, this fails at once instead of trying to open a file named by an
    // empty path.
    if (catalogue_path.empty()) return false;
    return open(catalogue_path);
}

bool bd_volume_browser::close() {
    // The catalogue logs a failure; nothing is left open either way.
    (void)catalogue_.close();
    return true;
}

catalogue_listing bd_volume_browser::last_listing() {
    return catalogue_listing_of_process().last();
}

bool bd_volume_browser::get_stacks(std::vector<stack_record>& out) {
    return catalogue_.get_stacks(out);
}

bool bd_volume_browser::add_stack(const stack_record& stack) {
    return catalogue_.add_stack(stack);
}

bool bd_volume_browser::add_stack(std::string_view name, std::int32_t kind, std::string_view path,
                                  std::int32_t recursive, std::string_view image_on_the_top_url) {
    // Packs the parts into a stack_record in field order and passes it to the record overload, so
    // both overloads insert the same row.
    return add_stack(stack_record{std::string(name), kind, std::string(path), recursive,
                                  std::string(image_on_the_top_url)});
}

bool bd_volume_browser::remove_stack(std::string_view path) {
    return catalogue_.remove_stack(path);
}

void bd_volume_browser::clear_stacks() {
    // The catalogue logs a failure.
    (void)catalogue_.clear_stacks();
}

open_option bd_volume_browser::get_open_option(std::string_view path) {
    open_option option;
    option.set(path, "", "");
    return option;
}

bool bd_volume_browser::get_volumes(string_list& out) {
    out.emplace_back("Collections");
    return true;
}

bool bd_volume_browser::get_folders(std::string_view path, bool recursive, string_list& out) {
    std::string folder(path);
    // list_albums refuses a non-empty prefix without a final '/', so "/a" becomes "/a/" here; an
    // empty path stays empty and lists every album.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // This is recorded before the query, so a listing that then fails is still remembered as the
    // last one.
    catalogue_listing_of_process().record(folder, recursive);
    return catalogue_.list_albums(folder, recursive, out);
}

bool bd_volume_browser::get_files(std::string_view path, bool, const string_list&,
                                  string_list& out) {
    // The path is passed unchanged, because list_images adds its own '/' for the prefix range.
    return catalogue_.list_images(path, out);
}

bool bd_volume_browser::create_folder(std::string_view path) {
    return catalogue_.add_album(path);
}

bool bd_volume_browser::delete_folder(std::string_view path) {
    return catalogue_.delete_album(path);
}

bool bd_volume_browser::add_file_to_folder(std::string_view file, std::string_view folder) {
    return catalogue_.add_image(file, folder);
}

std::unique_ptr<stream> bd_volume_browser::open_write_stream(std::string_view path) {
    (void)catalogue_.add_image(path,
                               album_of(path));  // a failure is logged and changes nothing here
    // This is a fresh adapter with no inner stream, so nothing written into it is kept.
    return std::make_unique<bd_stream>();
}

std::unique_ptr<stream> bd_volume_browser::open_read_stream(std::string_view path) {
    auto file = std::make_unique<fs_stream>();
    (void)file->open(path, fs_read);  // a missing file gives a stream that is not opened
    auto reader = std::make_unique<bd_stream>();
    // The adapter takes ownership of the file stream, which is attached even when open failed, so
    // the caller must check the opened state before reading.
    reader->attach(std::move(file));
    return reader;
}

bool bd_volume_browser::delete_file(std::string_view path) {
    // The album is the path's own folder, so an image filed under some other album through
    // add_file_to_folder is not matched here.
    return catalogue_.delete_image(path, album_of(path));
}

bool bd_volume_browser::file_exists(std::string_view path) {
    // This is the same exact (album, filename) lookup as delete_file, so it misses images filed
    // under an album other than their folder.
    return catalogue_.has_image(path, album_of(path));
}

}  // namespace osb
