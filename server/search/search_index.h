// osb::db_search: the photo search index, an SQLite file with one urls_table row per photo (its
// url is its file path as the caller gave it), nine detail tables filled from the photo's file
// dates and metadata, and the words it can be found by. One connection per object, used by one
// thread at a time; several objects may share a file (SQLite's locks, a busy timeout).
// Writing a url is all or nothing: its metadata is read first, then one IMMEDIATE transaction
// writes every row or none. The query language that searches the file is search_query.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/open_option.h"
#include "foundation/sqlite_db.h"
#include "foundation/text.h"

namespace osb {

// The index file the data source's search opens; empty at start-up, set by the search
// command before each use (on the request worker thread only).
extern std::string search_index_path;

// How long a statement waits for another connection's write to end.
inline constexpr int search_index_busy_ms = 10'000;
// How long one search statement may run: a query of the language over a large index takes
// well under a second; one built to be slow is stopped here and answers false, and the
// connection goes on.
inline constexpr std::chrono::milliseconds search_time_limit{10'000};

class db_search {
  public:
    db_search();
    virtual ~db_search();
    db_search(const db_search&) = delete;
    db_search& operator=(const db_search&) = delete;

    // Refreshes the url when a file is there (index_url without keep_existing), else removes
    // its detail rows (unindex_url). The result of the operation run.
    [[nodiscard]] virtual bool sync_url(const std::string& url);
    // Reads the photo, then writes its rows in one transaction: a new url gets its urls_table
    // row, an indexed one keeps its url_id and gets fresh detail rows (or, with keep_existing,
    // is left alone). False, every row as it was, when the file is missing or unreadable, or a
    // statement fails.
    [[nodiscard]] virtual bool index_url(const std::string& url, bool keep_existing);
    // Removes the url's detail rows in one transaction (its urls_table row stays).
    [[nodiscard]] virtual bool unindex_url(const std::string& url);

    // Opens or creates the index file: a new (or empty) file gets the ten tables, an older one
    // note_table when it lacks it; WAL, synchronous NORMAL, a busy timeout. False when the file
    // cannot be opened (nothing stays open) or a statement failed (the connection stays).
    [[nodiscard]] bool open(const std::string& path);
    // open of search_index_path; false, touching nothing, when it is empty.
    [[nodiscard]] bool open_default();
    // True when a connection was open.
    [[nodiscard]] bool close();
    [[nodiscard]] bool is_open() const { return db_.is_open(); }
    // The result code of the last open or statement.
    int result_code() const { return db_.result_code(); }

    // Replaces the url's keyword rows by the words (empty ones skipped), adding its urls_table
    // row when it has none; one transaction.
    [[nodiscard]] bool set_keywords(const std::string& url, const string_list& words);
    // set_keywords with "apple", "microsoft", "google" and "adobe".
    [[nodiscard]] bool set_test_keywords(const std::string& url);

    // The url_id of the url's urls_table row as decimal text (the last when there are several);
    // empty when there is none.
    std::string find_url_id(const std::string& url);
    // Adds the url's urls_table row (url, its folder, base name and extension without dot).
    [[nodiscard]] bool insert_url(const std::string& url);

    // Each insert and delete does nothing, and answers false, when url_id is empty or no id.
    [[nodiscard]] bool insert_keywords(const std::string& url_id, const string_list& words);
    [[nodiscard]] bool insert_info(const std::string& url_id, std::int64_t created_datetime,
                                   std::int64_t modified_datetime, int rating, int coloring);
    [[nodiscard]] bool insert_exif(const std::string& url_id, const std::string& model,
                                   const std::string& focal_length, const std::string& aperture,
                                   const std::string& exposure_time, const std::string& iso);
    [[nodiscard]] bool insert_gps(const std::string& url_id, double latitude, double longitude,
                                  double altitude);
    // creator, job_title, adress, city, state, postal_code, country, phone, email, website
    [[nodiscard]] bool insert_iptc_contact(const std::string& url_id,
                                           const std::array<std::string, 10>& row);
    // headline, description, keywords, iptc_subject_code, description_writer
    [[nodiscard]] bool insert_iptc_content(const std::string& url_id,
                                           const std::array<std::string, 5>& row);
    // intellectual_genre, iptc_scene, location, city, state, country, iso_country_code
    [[nodiscard]] bool insert_iptc_image(const std::string& url_id, std::int64_t date_created,
                                         const std::array<std::string, 7>& texts);
    // title, job_id, instructions, provider, source, copyright_notice, right_usage_terms
    [[nodiscard]] bool insert_iptc_status(const std::string& url_id,
                                          const std::array<std::string, 7>& row);
    [[nodiscard]] bool insert_note(const std::string& url_id, int kind,
                                   const std::string& description, double x, double y, double w,
                                   double h, int highlight_color, int post_it_color);

    // Deletes the rows of the named table (one of the ten) whose url_id is the id.
    [[nodiscard]] bool delete_url_rows(std::string_view table, const std::string& url_id);
    [[nodiscard]] bool delete_keywords(const std::string& url_id);
    [[nodiscard]] bool delete_info(const std::string& url_id);
    [[nodiscard]] bool delete_gps(const std::string& url_id);
    [[nodiscard]] bool delete_iptc_contact(const std::string& url_id);
    [[nodiscard]] bool delete_iptc_image(const std::string& url_id);
    [[nodiscard]] bool delete_iptc_content(const std::string& url_id);
    [[nodiscard]] bool delete_iptc_status(const std::string& url_id);
    [[nodiscard]] bool delete_notes(const std::string& url_id);
    [[nodiscard]] bool delete_exif(const std::string& url_id);
    [[nodiscard]] bool delete_url_row(const std::string& url_id);

    // ---- searching (search_query.h holds the language) ----

    // The time one search statement may run (search_time_limit unless set).
    void set_time_limit(std::chrono::milliseconds limit) { time_limit_ = limit; }
    // Whether the last run_query was refused for its cost: too many terms, or stopped at the
    // time limit (as opposed to finding nothing or failing).
    [[nodiscard]] bool refused() const { return refused_; }

    // Runs the query (with the optional restriction, a condition on urls_table.url built by
    // url_restriction) and appends the matching urls in result order. False, urls untouched
    // and the reason in the log, when the query has more than most_query_terms terms, its
    // statement runs past the time limit or fails, or no index is open.
    [[nodiscard]] bool run_query(const std::string& query, const string_list* restriction,
                                 string_list& urls);
    // run_query without restriction; the urls become open options. The order key is not used.
    [[nodiscard]] bool search(const std::string& query, const std::string& order,
                              open_options& out);
    // run_query restricted to the given urls.
    [[nodiscard]] bool search_within(const string_list& urls, const std::string& query,
                                     open_options& out);
    // Every url with an info row, most info rows first.
    [[nodiscard]] bool list_indexed(string_list& urls);
    // The given urls that have an info row, by the order key's column (descending for rating
    // and coloring, else ascending) then filename; then the given urls the index lacks, in
    // their order. A key that is not one of the nine columns runs no statement.
    [[nodiscard]] bool list_sorted(const string_list& urls, const std::string& order,
                                   open_options& out);
    // Every url with a keyword equal to one of the text's blank-separated words (exact, case
    // counts), most matching rows first. No words: no urls, no statement.
    [[nodiscard]] bool search_keywords(const std::string& text, string_list& urls);

  private:
    [[nodiscard]] bool delete_detail_rows(std::int64_t url_id);

    sql::connection db_{"server"};
    std::chrono::milliseconds time_limit_ = search_time_limit;
    bool refused_ = false;
};

}  // namespace osb
