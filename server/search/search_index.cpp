// The search index file and the writing of one url's rows.
#include "server/search/search_index.h"

#include <charconv>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "server/search/search_photo_facts.h"
#include "server/search/search_schema.h"

namespace osb {

// open_default reads this on each call, so a new path counts from the next open, not for a
// connection already open.
std::string search_index_path;

namespace {

using sql::statement;

// The number of a url_id text; false for an empty or malformed one.
bool id_number(const std::string& url_id, std::int64_t& out) {
    if (url_id.empty()) return false;
    const char* end = url_id.data() + url_id.size();
    // from_chars takes a leading integer and stops at the first other character. "42" ends at the
    // end, "42a" stops before "a" and fails the stop check, and "abc" or "+1" sets an error. "-7"
    // passes as -7.
    const auto [stop, error] = std::from_chars(url_id.data(), end, out);
    return error == std::errc() && stop == end;
}

// Binds the texts to ?first, ?first+1, ...
template <std::size_t N>
void bind_texts(statement& s, int first, const std::array<std::string, N>& texts) {
    // With first 2 and N 7, as insert_iptc_image uses it, the texts fill ?2 through ?8, leaving ?1
    // and ?9 to the caller.
    for (std::size_t i = 0; i < N; ++i) s.bind(first + static_cast<int>(i), texts[i]);
}

}  // namespace

db_search::db_search() = default;

db_search::~db_search() = default;

bool db_search::open(const std::string& path) {
    // Closing what may not be open: nothing to report.
    (void)close();
    // create makes a missing file. The busy timeout lets this connection wait out another's write
    // instead of failing at once.
    if (!db_.open(path, sql::open_settings{.create = true,
                                           .wal = true,
                                           .busy_timeout_ms = search_index_busy_ms})) {
        return false;
    }
    // When making the tables fails, open answers false but the connection stays open.
    return search_schema::create_tables(db_);
}

bool db_search::open_default() {
    // Checked here because open closes the current connection before it tries the path; an empty
    // path keeps it open.
    if (search_index_path.empty()) return false;
    return open(search_index_path);
}

bool db_search::close() {
    return db_.close();
}

std::string db_search::find_url_id(const std::string& url) {
    statement query(db_, "SELECT url_id FROM urls_table WHERE url = ?1;");
    query.bind(1, url);
    std::string id;
    while (query.step() == statement::step_result::row) id = query.column_text(0);
    return id;
}

bool db_search::insert_url(const std::string& url) {
    std::string folder, name, file_base, extension;
    split_path(url, folder, name);
    base_name(url, file_base);
    file_extension(url, extension);
    // The leading dot is stripped when file_extension gave one, so ".jpg" is stored as "jpg".
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    statement insert(db_,
                     "INSERT INTO urls_table (url, path, filename, extension) "
                     "VALUES (?1, ?2, ?3, ?4);");
    insert.bind(1, url).bind(2, folder).bind(3, file_base).bind(4, extension);
    return insert.run();
}

bool db_search::insert_keywords(const std::string& url_id, const string_list& words) {
    std::int64_t id = 0;
    // Every insert and delete binds the parsed id as a 64-bit integer, not the text; a malformed
    // id returns before any statement is made.
    if (!id_number(url_id, id)) return false;
    statement insert(db_, "INSERT INTO keywords_table (keyword, url_id) VALUES (?1, ?2);");
    for (const std::string& word : words) {
        if (word.empty()) continue;
        // One prepared statement is reset and run again for each word. The first failed run
        // returns false with earlier words already inserted, which only an enclosing transaction
        // undoes. An empty list, or one of only empty words, inserts nothing and answers true.
        insert.reset();
        insert.bind(1, word).bind(2, id);
        if (!insert.run()) return false;
    }
    return true;
}

bool db_search::insert_info(const std::string& url_id, std::int64_t created_datetime,
                            std::int64_t modified_datetime, int rating, int coloring) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO info_table (created_datetime, modified_datetime, rating,"
                     " coloring, url_id) VALUES (?1, ?2, ?3, ?4, ?5);");
    insert.bind(1, created_datetime).bind(2, modified_datetime).bind(3, rating).bind(4, coloring);
    insert.bind(5, id);
    return insert.run();
}

bool db_search::insert_exif(const std::string& url_id, const std::string& model,
                            const std::string& focal_length, const std::string& aperture,
                            const std::string& exposure_time, const std::string& iso) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO exif_table (model, focal_length, aperture, exposure_time, iso,"
                     " url_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    insert.bind(1, model).bind(2, focal_length).bind(3, aperture).bind(4, exposure_time);
    insert.bind(5, iso).bind(6, id);
    return insert.run();
}

bool db_search::insert_gps(const std::string& url_id, double latitude, double longitude,
                           double altitude) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO gps_table (latitude, longitude, altitude, url_id) "
                     "VALUES (?1, ?2, ?3, ?4);");
    insert.bind(1, latitude).bind(2, longitude).bind(3, altitude).bind(4, id);
    return insert.run();
}

bool db_search::insert_iptc_contact(const std::string& url_id,
                                    const std::array<std::string, 10>& row) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO iptc_contact_table (creator, job_title, adress, city, state,"
                     " postal_code, country, phone, email, website, url_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11);");
    // The ten texts fill ?1 to ?10 in the statement's column order; ?11 takes the id.
    bind_texts(insert, 1, row);
    insert.bind(11, id);
    return insert.run();
}

bool db_search::insert_iptc_content(const std::string& url_id,
                                    const std::array<std::string, 5>& row) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO iptc_content_table (headline, description, keywords,"
                     " iptc_subject_code, description_writer, url_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    bind_texts(insert, 1, row);
    insert.bind(6, id);
    return insert.run();
}

bool db_search::insert_iptc_image(const std::string& url_id, std::int64_t date_created,
                                  const std::array<std::string, 7>& texts) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO iptc_image_table (date_created, intellectual_genre, iptc_scene,"
                     " location, city, state, country, iso_country_code, url_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);");
    insert.bind(1, date_created);
    // date_created holds ?1, so the seven texts shift to ?2 through ?8.
    bind_texts(insert, 2, texts);
    insert.bind(9, id);
    return insert.run();
}

bool db_search::insert_iptc_status(const std::string& url_id,
                                   const std::array<std::string, 7>& row) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO iptc_status_table (title, job_id, instructions, provider,"
                     " source, copyright_notice, right_usage_terms, url_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    bind_texts(insert, 1, row);
    insert.bind(8, id);
    return insert.run();
}

bool db_search::insert_note(const std::string& url_id, int kind, const std::string& description,
                            double x, double y, double w, double h, int highlight_color,
                            int post_it_color) {
    std::int64_t id = 0;
    if (!id_number(url_id, id)) return false;
    statement insert(db_,
                     "INSERT INTO note_table (kind, description, x, y, w, h, highlight_color,"
                     " post_it_color, url_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);");
    insert.bind(1, kind).bind(2, description).bind(3, x).bind(4, y).bind(5, w).bind(6, h);
    insert.bind(7, highlight_color).bind(8, post_it_color).bind(9, id);
    return insert.run();
}

bool db_search::delete_url_rows(std::string_view table, const std::string& url_id) {
    std::int64_t id = 0;
    // A table name cannot be bound as a parameter, so it is checked against the schema's list
    // before being spliced into the SQL. An unknown name or a bad id runs nothing.
    if (!id_number(url_id, id) || !search_schema::is_table(table)) return false;
    // The table name comes from the schema's own list, checked above; the id is bound.
    statement erase(db_, "DELETE FROM " + std::string(table) + " WHERE url_id = ?1;");
    erase.bind(1, id);
    return erase.run();
}

// Each wrapper passes a search_schema table name to delete_url_rows and adds no transaction of its
// own. Called outside index_url, unindex_url or set_keywords, a deletion stands by itself.
bool db_search::delete_keywords(const std::string& id) {
    return delete_url_rows(search_schema::keywords_table, id);
}
bool db_search::delete_info(const std::string& id) {
    return delete_url_rows(search_schema::info_table, id);
}
bool db_search::delete_gps(const std::string& id) {
    return delete_url_rows(search_schema::gps_table, id);
}
bool db_search::delete_iptc_contact(const std::string& id) {
    return delete_url_rows(search_schema::iptc_contact_table, id);
}
bool db_search::delete_iptc_image(const std::string& id) {
    return delete_url_rows(search_schema::iptc_image_table, id);
}
bool db_search::delete_iptc_content(const std::string& id) {
    return delete_url_rows(search_schema::iptc_content_table, id);
}
bool db_search::delete_iptc_status(const std::string& id) {
    return delete_url_rows(search_schema::iptc_status_table, id);
}
bool db_search::delete_notes(const std::string& id) {
    return delete_url_rows(search_schema::note_table, id);
}
bool db_search::delete_exif(const std::string& id) {
    return delete_url_rows(search_schema::exif_table, id);
}
bool db_search::delete_url_row(const std::string& id) {
    return delete_url_rows(search_schema::urls_table, id);
}

bool db_search::delete_detail_rows(std::int64_t url_id) {
    const std::string id = std::to_string(url_id);
    // The tables are cleared one by one, stopping at the first failure. The caller's transaction,
    // left uncommitted then, keeps earlier deletions from standing. The id goes back to text
    // because delete_url_rows parses it again.
    for (const std::string_view table : search_schema::detail_tables) {
        if (!delete_url_rows(table, id)) return false;
    }
    return true;
}

bool db_search::index_url(const std::string& url, bool keep_existing) {
    if (!db_.is_open()) return false;
    // Everything the rows need is read before the write lock is taken, so the lock is held
    // only for the writing, and a photo that cannot be read changes nothing.
    photo_facts facts;
    if (!read_photo_facts(url, facts)) {
        osb::logf(log_level::warning, "server", "Not indexed, no readable file: %s", url.c_str());
        return false;
    }
    sql::transaction write(db_);
    // begun is false when the transaction could not start; nothing has been written then.
    if (!write.begun()) return false;
    std::string url_id = find_url_id(url);
    std::int64_t id = 0;
    if (!url_id.empty()) {
        // keep_existing leaves an indexed url as it is and commits the empty transaction, so the
        // answer is true.
        if (keep_existing) return write.commit();
        // An indexed url keeps its urls_table row and url_id; only its detail rows are cleared and
        // written again inside the same transaction.
        if (!id_number(url_id, id) || !delete_detail_rows(id)) return false;
    } else {
        // insert_url gives no id, so the new row's id is read back by url. An empty read ends the
        // method with nothing committed.
        if (!insert_url(url)) return false;
        url_id = find_url_id(url);
        if (url_id.empty()) return false;
    }
    const photo_info_row& info = facts.info;
    // The info row is written for every photo; gps, exif and the four iptc groups only when the
    // facts hold them. A photo without GPS data has no gps_table row.
    if (!insert_info(url_id, info.created_datetime, info.modified_datetime, info.rating,
                     info.coloring)) {
        return false;
    }
    if (facts.gps && !insert_gps(url_id, facts.gps->latitude, facts.gps->longitude,
                                 facts.gps->altitude)) {
        return false;
    }
    if (facts.exif && !insert_exif(url_id, facts.exif->model, facts.exif->focal_length,
                                   facts.exif->aperture, facts.exif->exposure_time,
                                   facts.exif->iso)) {
        return false;
    }
    if (facts.iptc_contact && !insert_iptc_contact(url_id, *facts.iptc_contact)) return false;
    if (facts.iptc_image &&
        !insert_iptc_image(url_id, facts.iptc_image->date_created, facts.iptc_image->texts)) {
        return false;
    }
    if (facts.iptc_content && !insert_iptc_content(url_id, *facts.iptc_content)) return false;
    if (facts.iptc_status && !insert_iptc_status(url_id, *facts.iptc_status)) return false;
    for (const photo_note_row& n : facts.notes) {
        if (!insert_note(url_id, n.kind, n.description, n.x, n.y, n.w, n.h, n.highlight_color,
                         n.post_it_color)) {
            return false;
        }
    }
    // Keywords are written last; an empty list writes none and still lets the commit run.
    if (!insert_keywords(url_id, facts.keywords)) return false;
    return write.commit();
}

bool db_search::unindex_url(const std::string& url) {
    if (!db_.is_open()) return false;
    sql::transaction write(db_);
    if (!write.begun()) return false;
    const std::string url_id = find_url_id(url);
    std::int64_t id = 0;
    // A url the index lacks commits an empty transaction and answers true. An indexed one loses
    // its detail rows but keeps its urls_table row, so a later index_url reuses its url_id.
    if (!url_id.empty() && (!id_number(url_id, id) || !delete_detail_rows(id))) return false;
    return write.commit();
}

bool db_search::sync_url(const std::string& url) {
    // Only existence chooses the branch. A file that exists but cannot be read makes index_url
    // answer false and leaves the old rows in place rather than removing them.
    return file_exists(url) ? index_url(url, false) : unindex_url(url);
}

bool db_search::set_keywords(const std::string& url, const string_list& words) {
    if (!db_.is_open()) return false;
    sql::transaction write(db_);
    if (!write.begun()) return false;
    std::string url_id = find_url_id(url);
    // The file is not read here, so a url gets a urls_table row even with no photo behind it. An
    // empty id read back makes delete_keywords fail, and nothing is committed.
    if (url_id.empty()) {
        if (!insert_url(url)) return false;
        url_id = find_url_id(url);
    }
    // Deleting before inserting makes the words replace the url's keywords instead of adding to
    // them.
    if (!delete_keywords(url_id) || !insert_keywords(url_id, words)) return false;
    return write.commit();
}

bool db_search::set_test_keywords(const std::string& url) {
    // The four fixed words go through set_keywords with its transaction and row creation.
    return set_keywords(url, {"apple", "microsoft", "google", "adobe"});
}

}  // namespace osb
