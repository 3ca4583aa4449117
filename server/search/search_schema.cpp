/*
 * Makes and completes the index file's schema in one transaction. create_tables first asks
 * is_complete whether note_table and all ten lookup indexes exist and returns at once when they
 * do. Otherwise it creates the nine original tables only when the file holds no table at all, adds
 * note_table if absent, and creates each lookup index whose table has the needed column. The first
 * failed step stops the rest and the transaction is not committed.
 */
#include "server/search/search_schema.h"

#include <algorithm>

namespace osb::search_schema {

namespace {

// In the order a new file gets them; note_table separately, as older files lack it.
constexpr const char* nine_tables =
    "CREATE TABLE urls_table (url_id INTEGER PRIMARY KEY, url TEXT, path TEXT, filename TEXT,"
    " extension TEXT);"
    "CREATE TABLE keywords_table (keyword_id INTEGER PRIMARY KEY, keyword TEXT,"
    " url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE info_table (info_id INTEGER PRIMARY KEY, created_datetime INTEGER,"
    " modified_datetime INTEGER, rating INTEGER, coloring INTEGER,"
    " url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE exif_table (exif_id INTEGER PRIMARY KEY, model TEXT, focal_length TEXT,"
    " aperture TEXT, exposure_time TEXT, iso TEXT,"
    " url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE gps_table (gps_id INTEGER PRIMARY KEY, latitude REAL, longitude REAL,"
    " altitude REAL, url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE iptc_contact_table (iptc_contact_id INTEGER PRIMARY KEY, creator TEXT,"
    " job_title TEXT, adress TEXT, city TEXT, state TEXT, postal_code TEXT, country TEXT,"
    " phone TEXT, email TEXT, website TEXT, url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE iptc_content_table (iptc_content_id INTEGER PRIMARY KEY, headline TEXT,"
    " description TEXT, keywords TEXT, iptc_subject_code TEXT, description_writer TEXT,"
    " url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE iptc_image_table (iptc_image_id INTEGER PRIMARY KEY, date_created INTEGER,"
    " intellectual_genre TEXT, iptc_scene TEXT, location TEXT, city TEXT, state TEXT,"
    " country TEXT, iso_country_code TEXT, url_id INTEGER REFERENCES urls_table(url_id));"
    "CREATE TABLE iptc_status_table (iptc_status_id INTEGER PRIMARY KEY, title TEXT,"
    " job_id TEXT, instructions TEXT, provider TEXT, source TEXT, copyright_notice TEXT,"
    " right_usage_terms TEXT, url_id INTEGER REFERENCES urls_table(url_id));";

// IF NOT EXISTS lets the same statement serve a new file and an older one that already has the
// table.
constexpr const char* notes =
    "CREATE TABLE IF NOT EXISTS note_table (note_id INTEGER PRIMARY KEY, kind INTEGER,"
    " description TEXT, x REAL, y REAL, w REAL, h REAL, highlight_color INTEGER,"
    " post_it_color INTEGER, url_id INTEGER REFERENCES urls_table(url_id));";

// Lookups by url and by url_id would otherwise scan whole tables for every photo written or
// searched. Only made on a file whose tables they fit.
constexpr const char* lookup_indexes[][2] = {
    {"urls_table", "CREATE INDEX IF NOT EXISTS urls_table_url ON urls_table(url);"},
    {"keywords_table",
     "CREATE INDEX IF NOT EXISTS keywords_table_url_id ON keywords_table(url_id);"},
    {"info_table", "CREATE INDEX IF NOT EXISTS info_table_url_id ON info_table(url_id);"},
    {"exif_table", "CREATE INDEX IF NOT EXISTS exif_table_url_id ON exif_table(url_id);"},
    {"gps_table", "CREATE INDEX IF NOT EXISTS gps_table_url_id ON gps_table(url_id);"},
    {"iptc_contact_table",
     "CREATE INDEX IF NOT EXISTS iptc_contact_table_url_id ON iptc_contact_table(url_id);"},
    {"iptc_content_table",
     "CREATE INDEX IF NOT EXISTS iptc_content_table_url_id ON iptc_content_table(url_id);"},
    {"iptc_image_table",
     "CREATE INDEX IF NOT EXISTS iptc_image_table_url_id ON iptc_image_table(url_id);"},
    {"iptc_status_table",
     "CREATE INDEX IF NOT EXISTS iptc_status_table_url_id ON iptc_status_table(url_id);"},
    {"note_table", "CREATE INDEX IF NOT EXISTS note_table_url_id ON note_table(url_id);"},
};

// Failure comes back through `failed`, apart from the answer, so a count that could not run is not
// taken for an empty file and does not lead to creating the nine tables.
bool has_any_table(sql::connection& db, bool& failed) {
    sql::statement query(db, "SELECT count(*) FROM sqlite_master WHERE type='table';");
    if (query.step() != sql::statement::step_result::row) {
        failed = true;
        return false;
    }
    return query.column_int(0) > 0;
}

// Whether the file already holds note_table and every lookup index (the usual open: nothing
// to write, so no write lock is taken).
bool is_complete(sql::connection& db) {
    // Each match adds one: note_table plus the ten index names gives 11, and a file lacking any of
    // them counts fewer and goes on to the transaction.
    sql::statement query(db,
                         "SELECT count(*) FROM sqlite_master WHERE (type='table' AND"
                         " name='note_table') OR (type='index' AND name IN ('urls_table_url',"
                         " 'keywords_table_url_id', 'info_table_url_id', 'exif_table_url_id',"
                         " 'gps_table_url_id', 'iptc_contact_table_url_id',"
                         " 'iptc_content_table_url_id', 'iptc_image_table_url_id',"
                         " 'iptc_status_table_url_id', 'note_table_url_id'));");
    // A failed step also counts as incomplete, so create_tables then tries the writes.
    return query.step() == sql::statement::step_result::row && query.column_int(0) == 11;
}

// Whether the table has a column of that name (the index needs it).
bool has_column(sql::connection& db, std::string_view table, std::string_view column) {
    // Table and column are bound as parameters; an unknown table gives no rows, so the answer is
    // false.
    sql::statement query(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name=?2;");
    query.bind(1, table).bind(2, column);
    return query.step() == sql::statement::step_result::row;
}

}  // namespace

// The ten names are urls_table plus the nine detail tables.
bool is_table(std::string_view name) {
    return name == urls_table ||
           std::find(detail_tables.begin(), detail_tables.end(), name) != detail_tables.end();
}

bool create_tables(sql::connection& db) {
    // Checked before the transaction, so the usual open of a finished file writes nothing.
    if (is_complete(db)) return true;
    sql::transaction schema(db);
    if (!schema.begun()) return false;
    bool failed = false;
    // The nine tables are made only when the count ran and found no table at all; a file holding
    // any table skips this step.
    if (!has_any_table(db, failed) && !failed) failed = !db.execute(nine_tables);
    // Runs on every file that gets this far; on one that has note_table it changes nothing.
    if (!failed) failed = !db.execute(notes);
    for (const auto& [table, index] : lookup_indexes) {
        if (failed) break;
        // urls_table is indexed on url, every other table on url_id.
        const std::string_view column = std::string_view(table) == urls_table ? "url" : "url_id";
        // A table without the column, or one not in the file, is skipped rather than counted as a
        // failure.
        if (has_column(db, table, column)) failed = !db.execute(index);
    }
    // Commits only when every step succeeded; a failed commit also gives false.
    return !failed && schema.commit();
}

}  // namespace osb::search_schema
