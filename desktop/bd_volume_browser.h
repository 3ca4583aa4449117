// osb::bd_volume_browser: the volume browser over the Collections catalogue. The catalogue
// shows itself as one volume, "Collections"; its folders are the albums, its files the images
// filed into them (references to image files by path), and it keeps stacks besides. Paths
// match only their own exact, case-sensitive text; listings take their folder as a literal
// prefix ending at "/", so /a lists /a/b but not /ab.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bd_stream.h"
#include "desktop/catalogue_listing.h"
#include "desktop/collections_catalogue.h"
#include "desktop/volume_browser.h"

namespace osb {

class bd_volume_browser : public volume_browser {
  public:
    // The file open_default opens; empty at start, and nothing in the program sets it.
    inline static std::string catalogue_path;

    // Flags 0 to 19 true except 11, volume_kind 1; no catalogue open yet.
    bd_volume_browser();
    // Closes the catalogue when one is still open.
    ~bd_volume_browser() override;

    // Opens the catalogue file, creating it when missing (see collections_catalogue::open).
    [[nodiscard]] bool open(const std::string& path);
    // open of catalogue_path; false when that is empty.
    [[nodiscard]] bool open_default();
    // Closes the catalogue (nothing when none is open); always true.
    [[nodiscard]] bool close();
    [[nodiscard]] bool is_open() const { return catalogue_.is_open(); }
    int result_code() const { return catalogue_.result_code(); }

    // The folder and recursive flag of the last get_folders call of any catalogue browser.
    static catalogue_listing last_listing();

    [[nodiscard]] bool get_stacks(std::vector<stack_record>& out);
    [[nodiscard]] bool add_stack(const stack_record& stack);
    [[nodiscard]] bool add_stack(std::string_view name, std::int32_t kind, std::string_view path,
                                 std::int32_t recursive, std::string_view image_on_the_top_url);
    // Deletes the stacks of exactly this path.
    [[nodiscard]] bool remove_stack(std::string_view path);
    // A failure is only logged.
    void clear_stacks();

    // The path as a file url, with empty user and password.
    open_option get_open_option(std::string_view path) override;
    // "Collections".
    [[nodiscard]] bool get_volumes(string_list& out) override;
    // The albums below the path, by their full folder text: all of them when recursive, else
    // only those with no further "/" (and the path's own album when stored with a final "/").
    [[nodiscard]] bool get_folders(std::string_view path, bool recursive,
                                   string_list& out) override;
    // The images filed in the path's album or an album below it; the recursive flag and the
    // filters are not used.
    [[nodiscard]] bool get_files(std::string_view path, bool recursive, const string_list& filters,
                                 string_list& out) override;
    // A new album.
    [[nodiscard]] bool create_folder(std::string_view path) override;
    // The path's albums and the images filed in exactly that album, in one transaction; albums
    // below it keep theirs.
    [[nodiscard]] bool delete_folder(std::string_view path) override;
    // Files the image under the folder.
    [[nodiscard]] bool add_file_to_folder(std::string_view file, std::string_view folder) override;
    // Files the image under the album of its folder and returns a stream that stores nothing
    // (the catalogue keeps references, not bytes), even when filing failed.
    std::unique_ptr<stream> open_write_stream(std::string_view path) override;
    // A stream reading the file at the path, whose opened flag is false when it could not be
    // opened.
    std::unique_ptr<stream> open_read_stream(std::string_view path) override;
    // Removes the image of exactly this path from the album of its folder.
    [[nodiscard]] bool delete_file(std::string_view path) override;
    // Whether the image of exactly this path is filed in the album of its folder.
    [[nodiscard]] bool file_exists(std::string_view path) override;

  private:
    collections_catalogue catalogue_;
};

}  // namespace osb
