// osb::collections_catalogue: the Collections catalogue file of the desktop photo manager, an
// SQLite file of albums (virtual folders), the images filed into them (paths) and stacks, with
// the statements the catalogue browser runs on it. Every value is bound, never pasted into
// statement text; a folder, file or stack path matches only its own exact, case-sensitive
// text, and a listing under a folder takes that folder as a literal prefix, byte for byte,
// whatever collation the columns of a catalogue made elsewhere declare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sqlite_db.h"

namespace osb {

// One row of stack_tbl as the catalogue hands it out.
struct stack_record {
    std::string name;
    std::int32_t kind = 0;
    std::string path;
    std::int32_t recursive = 0;
    std::string image_on_the_top_url;
};

class collections_catalogue {
  public:
    collections_catalogue();
    ~collections_catalogue();
    collections_catalogue(const collections_catalogue&) = delete;
    collections_catalogue& operator=(const collections_catalogue&) = delete;

    // Opens the file, creating it when missing. A file without any table gets stack_tbl,
    // metadata_image_tbl, virtual_image_tbl and album_tbl; one with tables is left as it is.
    // False ("Can't open database: %s" or "SQL error: %s" in the log) with nothing open when
    // the file cannot be opened, is not a database or the tables could not be made.
    [[nodiscard]] bool open(const std::string& path);
    // True when a connection was open.
    [[nodiscard]] bool close();
    [[nodiscard]] bool is_open() const { return db_.is_open(); }
    // SQLite's result code of the last open or statement.
    int result_code() const { return db_.result_code(); }

    // Albums. prefix is "" (every album) or a folder text ending in "/": the albums whose
    // folder begins with exactly that text, in the order SQLite returns them; without
    // recursion only those with no "/" after the prefix.
    [[nodiscard]] bool list_albums(std::string_view prefix, bool recursive,
                                   std::vector<std::string>& out);
    // A new album row (smart_query " ").
    [[nodiscard]] bool add_album(std::string_view folder);
    // Deletes the albums of exactly this folder and the images filed in exactly this folder,
    // in one transaction: false, with both tables as they were, when either statement fails.
    [[nodiscard]] bool delete_album(std::string_view folder);

    // Images. The filename of every image filed in the folder or in a folder below it (""
    // lists every image), in the order SQLite returns them.
    [[nodiscard]] bool list_images(std::string_view folder, std::vector<std::string>& out);
    [[nodiscard]] bool add_image(std::string_view filename, std::string_view album_folder);
    // Deletes the images of exactly this filename filed in exactly this folder.
    [[nodiscard]] bool delete_image(std::string_view filename, std::string_view album_folder);
    // Whether an image of exactly this filename is filed in exactly this folder; false when
    // the query fails.
    [[nodiscard]] bool has_image(std::string_view filename, std::string_view album_folder);

    // Stacks, in ascending stack_key order.
    [[nodiscard]] bool get_stacks(std::vector<stack_record>& out);
    // A new stack row (reserved " ").
    [[nodiscard]] bool add_stack(const stack_record& stack);
    // Deletes the stacks of exactly this path.
    [[nodiscard]] bool remove_stack(std::string_view path);
    [[nodiscard]] bool clear_stacks();

  private:
    sql::connection db_;
};

}  // namespace osb
