// Searching the photo search index: the query language's statement run, the listings and the
// exact keyword search.
#include <algorithm>
#include <unordered_set>

#include "foundation/log.h"
#include "foundation/stopwatch.h"
#include "server/search/search_index.h"
#include "server/search/search_query.h"

namespace osb {

namespace {

// Runs the statement with its values and appends each row's first column (the url).
bool collect_rows(sql::connection& db, const bound_statement& query, string_list& urls) {
    // Parameters are numbered from 1, so values[0] binds to ?1, matching the names parameter()
    // hands out.
    sql::statement run(db, query.sql);
    for (std::size_t i = 0; i < query.values.size(); ++i)
        run.bind_value(static_cast<int>(i + 1), query.values[i]);
    // Rows are gathered apart from urls and appended only after the statement reaches done.
    string_list found;
    sql::statement::step_result step;
    while ((step = run.step()) == sql::statement::step_result::row)
        found.push_back(run.column_text(0));
    if (step != sql::statement::step_result::done) return false;  // the list stays as it was
    urls.insert(urls.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
    return true;
}

// collect_rows under the time limit: a statement still running at the limit is stopped, adds
// nothing and sets `stopped`.
bool collect_first_column(sql::connection& db, const bound_statement& query, string_list& urls,
                          std::chrono::milliseconds limit, bool* stopped = nullptr) {
    // The deadline is held for the whole of collect_rows.
    const sql::time_limit deadline(db, limit);
    const bool done = collect_rows(db, query, urls);
    // A failure before the limit is an ordinary SQL error: no warning is logged, and stopped is
    // left as it was.
    if (!done && deadline.expired()) {
        osb::logf(log_level::warning, "server", "search stopped: it ran past its limit of %lld ms",
                  static_cast<long long>(limit.count()));
        // stopped is only ever set here; run_query clears refused_ before each run.
        if (stopped != nullptr) *stopped = true;
    }
    return done;
}

// The listings print the statement before SQLite's error text.
bool collect_listing(sql::connection& db, const bound_statement& query, string_list& urls,
                     std::chrono::milliseconds limit) {
    if (collect_first_column(db, query, urls, limit)) return true;
    osb::logf(log_level::warning, "server", "SQL:%s", query.sql.c_str());
    return false;
}

// The views point into urls, which stays alive for the call.
void to_open_options(const string_list& urls, open_options& out) {
    const std::vector<std::string_view> views(urls.begin(), urls.end());
    open_options_from_strings(views, out);
}

}  // namespace

bool db_search::run_query(const std::string& query, const string_list* restriction,
                          string_list& urls) {
    // refused_ reports on this call only: it is set when the builder refuses the query or when the
    // statement is stopped at the time limit.
    refused_ = false;
    // A closed database fails with refused_ false.
    if (!db_.is_open()) return false;
    stopwatch timer;
    timer.start();
    const bound_statement statement = build_search_sql(query, restriction);
    if (!statement.refusal.empty()) {
        osb::logf(log_level::warning, "server", "search refused: %s", statement.refusal.c_str());
        refused_ = true;
        return false;
    }
    if (statement.sql.empty()) return true;  // no condition: no urls
    // urls may already hold entries; the logged count covers only those added.
    const std::size_t before = urls.size();
    if (!collect_first_column(db_, statement, urls, time_limit_, &refused_)) return false;
    timer.stop();
    osb::logf(log_level::debug, "server", "Found (%zu) results into %.3f s", urls.size() - before,
              timer.elapsed());
    return true;
}

// The order is ignored; urls come in the statement's own ORDER BY.
bool db_search::search(const std::string& query, const std::string& /*order*/,
                       open_options& out) {
    string_list urls;
    if (!run_query(query, nullptr, urls)) return false;
    to_open_options(urls, out);
    return true;
}

bool db_search::search_within(const string_list& within, const std::string& query,
                              open_options& out) {
    string_list urls;
    if (!run_query(query, &within, urls)) return false;
    to_open_options(urls, out);
    return true;
}

bool db_search::list_indexed(string_list& urls) {
    if (!db_.is_open()) return false;
    // The inner join lists only urls with at least one info row, most info rows first, then by
    // url_id.
    const bound_statement statement{
        "SELECT urls_table.url FROM urls_table JOIN info_table"
        " ON info_table.url_id = urls_table.url_id GROUP BY urls_table.url_id"
        " ORDER BY count(info_table.info_id) DESC, urls_table.url_id;",
        {},
        {}};
    return collect_listing(db_, statement, urls, time_limit_);
}

bool db_search::list_sorted(const string_list& urls, const std::string& order,
                            open_options& out) {
    string_list sorted;
    // An unknown key gives an empty column: no query runs, the urls keep their given order and the
    // result is false.
    const std::string_view column = sort_key_column(order);
    if (!column.empty() && db_.is_open()) {
        // Rating and coloring sort high first and the other keys low first; filename, then url_id,
        // break ties.
        const bool descending = order == "rating" || order == "coloring";
        bound_statement statement;
        statement.sql = "SELECT urls_table.url FROM urls_table JOIN info_table"
                        " ON info_table.url_id = urls_table.url_id WHERE " +
                        url_restriction(urls, statement.values) +
                        " GROUP BY urls_table.url_id ORDER BY " + std::string(column) +
                        (descending ? " DESC" : " ASC") +
                        ", urls_table.filename ASC, urls_table.url_id;";
        // A failed query leaves the given order.
        if (!collect_listing(db_, statement, sorted, time_limit_)) sorted.clear();
    }
    const std::unordered_set<std::string> given(urls.begin(), urls.end());
    const std::unordered_set<std::string> found(sorted.begin(), sorted.end());
    if (std::any_of(sorted.begin(), sorted.end(),
                    [&](const std::string& url) { return !given.count(url); })) {
        osb::log(log_level::info, "server", "Added urls");
    }
    // Given urls the query did not return, such as unindexed ones or ones without info rows,
    // follow the sorted ones in their given order.
    for (const std::string& url : urls)
        if (!found.count(url)) sorted.push_back(url);
    to_open_options(sorted, out);
    // True whenever the key is known, even if the query failed.
    return !column.empty();
}

bool db_search::search_keywords(const std::string& text, string_list& urls) {
    if (!db_.is_open()) return false;
    bound_statement statement;
    const std::string condition = keyword_in_condition(text, statement.values);
    if (condition.empty()) return true;  // no words: no urls
    // count(*) counts the url's keyword rows that match any word, so a url matching three words
    // ranks above one matching one.
    statement.sql = "SELECT urls_table.url FROM urls_table JOIN keywords_table"
                    " ON keywords_table.url_id = urls_table.url_id WHERE " + condition +
                    " GROUP BY urls_table.url_id ORDER BY count(*) DESC, urls_table.url_id;";
    // Unlike the listings, a failure here does not log the statement.
    return collect_first_column(db_, statement, urls, time_limit_);
}

}  // namespace osb
