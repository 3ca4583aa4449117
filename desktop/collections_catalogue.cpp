/*
 * Keeps the Collections catalogue in a SQLite database whose tables are made from the schema when
 * it opens. Each query runs through a statement whose values are bound as parameters. Every method
 * returns false when the database is not open. Text comparisons use COLLATE BINARY, so matches are
 * exact and case-sensitive, and a folder prefix ending in "/" is turned into a half-open range.
 * Listing methods append to the caller's vector and succeed only when the query ran to its end; a
 * step error partway leaves the rows already read in the vector.
 */
#include "desktop/collections_catalogue.h"

#include "desktop/sqlite_tables.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace osb {

namespace {

using sql::statement;

// Only stack_tbl, virtual_image_tbl and album_tbl are read or written in this file;
// metadata_image_tbl is created along with them.
constexpr const char* schema =
    "CREATE TABLE stack_tbl (stack_key INTEGER PRIMARY KEY, name TEXT, kind INTEGER, path TEXT,"
    " recursive INTEGER, image_on_the_top_url TEXT, reserved TEXT);"
    "CREATE TABLE metadata_image_tbl (image_key INTEGER PRIMARY KEY, filename TEXT,"
    " width INTEGER, height INTEGER, file_size INTEGER, rating INTEGER, color_label INTEGER,"
    " flagging INTEGER, shot_date DATE, camera_make TEXT, camera_model TEXT, aperture INTEGER,"
    " shutter_speed INTEGER, focal_length INTEGER, iso_sensibility INTEGER);"
    "CREATE TABLE virtual_image_tbl (virtual_image_key INTEGER PRIMARY KEY, filename TEXT,"
    " album_folder TEXT);"
    "CREATE TABLE album_tbl (album_key INTEGER PRIMARY KEY, folder TEXT, smart_query TEXT);";

// The texts that begin with a prefix ending in "/" are exactly those from the prefix up to,
// not including, the prefix with that "/" raised to "0" (the next byte): texts compare byte by
// byte, so the range holds no wildcard and no case folding, and an index can serve it.
std::string end_of_prefix_range(std::string_view prefix) {
    std::string end(prefix);
    // Callers pass only non-empty prefixes ending in '/', so back() exists. For example, "/a/"
    // gives "/a0": "/a/b" falls inside the range, and "/ab" falls outside because 'b' sorts above
    // '0'.
    end.back() = static_cast<char>('/' + 1);
    return end;
}

// A stored number read as the integer value of its text (0 when it does not begin with one).
std::int32_t text_number(const statement& row, int column) {
    return string_to_int(row.column_text(column));
}

}  // namespace

collections_catalogue::collections_catalogue() : db_("desktop") {}

collections_catalogue::~collections_catalogue() = default;

bool collections_catalogue::open(const std::string& path) {
    return desktop_sql::open_with_tables(db_, path, schema);
}

bool collections_catalogue::close() {
    return db_.close();
}

bool collections_catalogue::list_albums(std::string_view prefix, bool recursive,
                                        std::vector<std::string>& out) {
    if (!db_.is_open()) return false;
    // Without the final '/', the range would also take sibling folders such as "/ab", so such a
    // prefix is refused.
    if (!prefix.empty() && prefix.back() != '/') return false;
    // An empty prefix takes every folder; NULL folders are left out in both forms, since
    // comparisons with NULL are never true.
    statement query(db_, prefix.empty()
                             ? "SELECT folder FROM album_tbl WHERE folder IS NOT NULL;"
                             : "SELECT folder FROM album_tbl WHERE folder COLLATE BINARY >= ?1"
                               " AND folder COLLATE BINARY < ?2;");
    if (!prefix.empty()) query.bind(1, prefix).bind(2, end_of_prefix_range(prefix));
    statement::step_result step;
    while ((step = query.step()) == statement::step_result::row) {
        std::string folder = query.column_text(0);
        logf(log_level::debug, "desktop", "scan bd folder: folder = %s", folder.c_str());
        // A non-recursive listing keeps only folders with no '/' after the prefix. For "/a/",
        // "/a/b" stays and "/a/b/c" goes, and a folder stored as "/a/" itself has nothing after
        // the prefix, so it stays.
        if (recursive || folder.find('/', prefix.size()) == std::string::npos) {
            out.push_back(std::move(folder));
        }
    }
    // Any result other than done means the loop stopped on a step error.
    return step == statement::step_result::done;
}

bool collections_catalogue::add_album(std::string_view folder) {
    if (!db_.is_open()) return false;
    // There is no duplicate check: adding the same folder twice stores two rows, and delete_album
    // removes both together.
    statement insert(db_, "INSERT INTO album_tbl (folder, smart_query) VALUES (?1, ' ');");
    insert.bind(1, folder);
    return insert.run();
}

bool collections_catalogue::delete_album(std::string_view folder) {
    if (!db_.is_open()) return false;
    sql::transaction removal(db_);
    // Both deletes share this transaction, which is committed only after both have run.
    if (!removal.begun()) return false;
    statement albums(db_, "DELETE FROM album_tbl WHERE folder COLLATE BINARY = ?1;");
    albums.bind(1, folder);
    if (!albums.run()) return false;
    statement images(db_, "DELETE FROM virtual_image_tbl WHERE album_folder COLLATE BINARY = ?1;");
    images.bind(1, folder);
    if (!images.run()) return false;
    return removal.commit();
}

bool collections_catalogue::list_images(std::string_view folder, std::vector<std::string>& out) {
    if (!db_.is_open()) return false;
    std::string prefix(folder);
    // The range for albums below uses the prefix with '/', while the exact match uses the folder
    // as given. So "/a" matches album "/a", and the range "/a/" to "/a0" adds "/a/b".
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    statement query(db_, prefix.empty()
                             ? "SELECT filename FROM virtual_image_tbl"
                               " WHERE album_folder IS NOT NULL;"
                             : "SELECT filename FROM virtual_image_tbl"
                               " WHERE album_folder COLLATE BINARY = ?1"
                               " OR (album_folder COLLATE BINARY >= ?2"
                               " AND album_folder COLLATE BINARY < ?3);");
    if (!prefix.empty()) query.bind(1, folder).bind(2, prefix).bind(3, end_of_prefix_range(prefix));
    statement::step_result step;
    while ((step = query.step()) == statement::step_result::row)
        out.push_back(query.column_text(0));
    return step == statement::step_result::done;
}

bool collections_catalogue::add_image(std::string_view filename, std::string_view album_folder) {
    if (!db_.is_open()) return false;
    statement insert(db_,
                     "INSERT INTO virtual_image_tbl (filename, album_folder) VALUES (?1, ?2);");
    // There is no duplicate check here either: a repeated add stores a second row, and
    // delete_image removes every matching row at once.
    insert.bind(1, filename).bind(2, album_folder);
    return insert.run();
}

bool collections_catalogue::delete_image(std::string_view filename, std::string_view album_folder) {
    if (!db_.is_open()) return false;
    statement erase(db_,
                    "DELETE FROM virtual_image_tbl WHERE album_folder COLLATE BINARY = ?1"
                    " AND filename COLLATE BINARY = ?2;");
    erase.bind(1, album_folder).bind(2, filename);
    return erase.run();
}

bool collections_catalogue::has_image(std::string_view filename, std::string_view album_folder) {
    if (!db_.is_open()) return false;
    statement query(db_,
                    "SELECT 1 FROM virtual_image_tbl WHERE album_folder COLLATE BINARY = ?1"
                    " AND filename COLLATE BINARY = ?2;");
    query.bind(1, album_folder).bind(2, filename);
    // This is true on the first row found; a step error also answers false, the same as no match.
    return query.step() == statement::step_result::row;
}

bool collections_catalogue::get_stacks(std::vector<stack_record>& out) {
    if (!db_.is_open()) return false;
    // Rows come back in stack_key order; the reserved column is selected but not read.
    statement query(db_,
                    "SELECT name, kind, path, recursive, image_on_the_top_url, reserved"
                    " FROM stack_tbl ORDER BY stack_key ASC;");
    statement::step_result step;
    while ((step = query.step()) == statement::step_result::row) {
        stack_record stack;
        stack.name = query.column_text(0);
        // kind and recursive are read through their text, so a stored integer comes back as its
        // value.
        stack.kind = text_number(query, 1);
        stack.path = query.column_text(2);
        stack.recursive = text_number(query, 3);
        stack.image_on_the_top_url = query.column_text(4);
        out.push_back(std::move(stack));
    }
    return step == statement::step_result::done;
}

bool collections_catalogue::add_stack(const stack_record& stack) {
    if (!db_.is_open()) return false;
    statement insert(db_,
                     "INSERT INTO stack_tbl (name, kind, path, recursive, image_on_the_top_url,"
                     " reserved) VALUES (?1, ?2, ?3, ?4, ?5, ' ');");
    // The bind order follows ?1 to ?5; reserved is always stored as a single space.
    insert.bind(1, stack.name).bind(2, stack.kind).bind(3, stack.path).bind(4, stack.recursive);
    insert.bind(5, stack.image_on_the_top_url);
    return insert.run();
}

bool collections_catalogue::remove_stack(std::string_view path) {
    if (!db_.is_open()) return false;
    // Every stack whose path matches exactly is removed, however many share that path.
    statement erase(db_, "DELETE FROM stack_tbl WHERE path COLLATE BINARY = ?1;");
    erase.bind(1, path);
    return erase.run();
}

bool collections_catalogue::clear_stacks() {
    if (!db_.is_open()) return false;
    statement erase(db_, "DELETE FROM stack_tbl;");
    return erase.run();
}

}  // namespace osb
