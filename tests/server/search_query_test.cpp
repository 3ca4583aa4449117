// The search index's query language: splitting, fields and operators, the example queries as a
// table of query and urls in order, the listings, hostile queries that must crash nothing and
// change no row, and the data source's search command through process_request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "foundation/date_time.h"
#include "foundation/log_recorder.h"
#include "server/search/search_query.h"
#include "tests/server/search_fixture.h"

namespace osb::test {
namespace {

TEST(SearchTerms, SplitAsTheLanguageSays) {
    const std::pair<std::string, string_list> cases[] = {
        {"", {""}},
        {"beach", {"beach"}},
        {"beach sea", {"beach", "sea"}},
        {"a b ", {"a", "b", ""}},
        {"a  b", {"a", "b"}},
        {" a", {"a"}},
        {"\"new york\"", {"\"new york\""}},
        {"\"new york\" sea", {"\"new york\"", "sea"}},
        {"a \"b", {"a"}},
        {"a \"b c\" d", {"a", "\"b c\"", "d"}},
        {"@model=\"Nikon D3\"", {"@model=\"Nikon D3\""}},
        {"cat OR dog", {"cat", "OR", "dog"}},
        // A quote right after a run of blanks keeps the start on the last blank.
        {"a  \"b\"", {"a", " \"b\""}},
    };
    for (const auto& [query, terms] : cases) EXPECT_EQ(split_query_terms(query), terms) << query;
}

TEST(SearchTerms, FieldsOperatorsAndValues) {
    EXPECT_EQ(search_field_table.size(), 41u);
    EXPECT_EQ(find_compare_operator("@rating>=4"), ">=");
    EXPECT_EQ(find_compare_operator("a=b<c"), "<");
    EXPECT_EQ(find_compare_operator("abc"), "");
    struct field_case {
        std::string term;
        std::string table, column, op;
        sql::value value;
    };
    const std::int64_t christmas = date_time::parse("25/12/2013T00:00:00", "%02d/%02d/%04dT%02d:%02d:%02d").value();
    const field_case cases[] = {
        {"beach", "keywords_table", "keyword", "LIKE", std::string("%beach%")},
        {"\"new york\"", "keywords_table", "keyword", "LIKE", std::string("new york")},
        {"\"", "keywords_table", "keyword", "LIKE", std::string("")},
        {"@rating>=4", "info_table", "rating", ">=", std::string("4")},
        {"@rating", "keywords_table", "keyword", "LIKE", std::string("%@rating%")},
        {"@model=Canon", "exif_table", "model", "LIKE", std::string("%Canon%")},
        {"@model>Canon", "exif_table", "model", "LIKE", std::string("%Canon%")},
        {"@date>=25/12/2013T00:00:00", "info_table", "created_datetime", ">=", christmas},
        {"@iptc:image:date_created<25/12/2013T00:00:00", "iptc_image_table", "date_created",
         "<", christmas},
        {"@coloring=2", "info_table", "coloring", "=", std::int64_t{2}},
        {"@coloring=Orange", "info_table", "coloring", "=", std::int64_t{2}},
        {"@coloring=none", "info_table", "coloring", "=", std::int64_t{0}},
        {"@nothing=5", "keywords_table", "keyword", "LIKE", std::string("%5%")},
        {"@iptc:contact:city=Paris", "iptc_contact_table", "city", "LIKE", std::string("%Paris%")},
        {"@iptc:image:city=Paris", "iptc_image_table", "city", "LIKE", std::string("%Paris%")},
        {"@url=holiday", "urls_table", "url", "LIKE", std::string("%holiday%")},
        {"@lat<-10.5", "gps_table", "latitude", "<", std::string("-10.5")},
        {"@iptc_subject_code=04", "iptc_content_table", "iptc_subject_code", "LIKE",
         std::string("%04%")},
        // The field equal to a token takes that row before an earlier token it contains.
        {"@iptc:content:description_writer=Ed", "iptc_content_table", "description_writer",
         "LIKE", std::string("%Ed%")},
        {"@iptc:content:description=Ed", "iptc_content_table", "description", "LIKE",
         std::string("%Ed%")},
        // A field text containing a token takes it.
        {"@ratings>2", "info_table", "rating", ">", std::string("2")},
    };
    for (const field_case& c : cases) {
        const term_comparison t = term_condition(c.term);
        EXPECT_EQ(t.table, c.table) << c.term;
        EXPECT_EQ(t.column, c.column) << c.term;
        EXPECT_EQ(t.op, c.op) << c.term;
        EXPECT_EQ(t.value, c.value) << c.term;
    }
    EXPECT_EQ(sort_key_column("rating"), "info_table.rating");
    EXPECT_EQ(sort_key_column("filename"), "urls_table.filename");
    EXPECT_EQ(sort_key_column("rating DESC; DROP TABLE urls_table"), "");
}

// A small index built through the index's own inserts: eight photos whose words, ratings,
// dates, camera models and places the example queries pick from.
class SearchQueries : public search_index_test {
  protected:
    void SetUp() override {
        search_index_test::SetUp();
        ASSERT_TRUE(db.open(index));
        add("/p/beach.jpg", {"beach", "sea", "Paris"}, day("25/12/2013T10:00:00"), 5, 2);
        ASSERT_TRUE(db.insert_exif(id("/p/beach.jpg"), "Canon EOS 5D", "50mm", "f/2.8",
                                   "1/250s", "ISO200"));
        ASSERT_TRUE(db.insert_iptc_contact(id("/p/beach.jpg"),
                                           {"Ann", "", "", "Paris", "", "", "France", "", "", ""}));
        ASSERT_TRUE(db.insert_iptc_content(id("/p/beach.jpg"),
                                           {"Harbour", "Boats", "", "", "Ed Writer"}));
        add("/p/sunny.jpg", {"Beach", "sunset", "sea"}, day("01/01/2013T08:00:00"), 3, 0);
        ASSERT_TRUE(db.insert_exif(id("/p/sunny.jpg"), "Nikon D3", "", "", "", ""));
        ASSERT_TRUE(db.insert_iptc_image(id("/p/sunny.jpg"), 0,
                                         {"", "", "", "Paris", "", "France", "FRA"}));
        add("/p/seaside.jpg", {"seaside", "New York"}, day("26/12/2013T09:00:00"), 4, 1);
        add("/p/holiday.jpg", {"cat", "new york city"}, day("10/06/2014T12:00:00"), 1, 0);
        add("/p/dog.jpg", {"dog", "5 stars"}, 0, 0, 0);
        add("/p/nokeys.jpg", {}, day("02/02/2012T00:00:00"), 2, 0);
        ASSERT_TRUE(db.set_keywords("/p/noinfo.jpg", {"cat"}));
        add("/p/dunes.jpg", {"beach", "dunes"}, day("03/03/2013T00:00:00"), 2, 0);
        ASSERT_TRUE(db.insert_gps(id("/p/dunes.jpg"), -10.75, 20.5, 3));
    }

    static std::int64_t day(const char* text) {
        return date_time::parse(text, "%02d/%02d/%04dT%02d:%02d:%02d").value();
    }
    std::string id(const std::string& url) { return db.find_url_id(url); }
    void add(const std::string& url, const string_list& words, std::int64_t created, int rating,
             int coloring) {
        ASSERT_TRUE(db.set_keywords(url, words));
        ASSERT_TRUE(db.insert_info(id(url), created, created, rating, coloring));
    }
    string_list search(const std::string& query) {
        string_list urls;
        EXPECT_TRUE(db.run_query(query, nullptr, urls)) << query;
        return urls;
    }
    static string_list sorted(string_list urls) {
        std::sort(urls.begin(), urls.end());
        return urls;
    }

    db_search db;
};

TEST_F(SearchQueries, TheExampleQueries) {
    struct query_case {
        std::string query;
        string_list urls;  // in result order
    };
    const query_case cases[] = {
        // Both words, ordered by the keyword that matched the first ("Beach" before "beach").
        {"beach sea", {"/p/sunny.jpg", "/p/beach.jpg"}},
        {"\"new york\"", {"/p/seaside.jpg"}},
        {"\"NEW YORK\"", {"/p/seaside.jpg"}},
        {"\"new york", {}},  // unterminated: no term at all, so no condition
        {"@rating>=4", {"/p/seaside.jpg", "/p/beach.jpg"}},
        {"@rating", {}},
        {"@model=Canon", {"/p/beach.jpg"}},
        {"@model>Canon", {"/p/beach.jpg"}},
        {"@model=\"Nikon D3\"", {"/p/sunny.jpg"}},
        {"@model=\"Nikon\"", {}},
        {"@date>=25/12/2013T00:00:00", {"/p/beach.jpg", "/p/seaside.jpg", "/p/holiday.jpg"}},
        {"@date<01/01/2013T09:00:00", {"/p/dog.jpg", "/p/nokeys.jpg", "/p/sunny.jpg"}},
        {"@coloring=2", {"/p/beach.jpg"}},
        {"@coloring=Orange", {"/p/beach.jpg"}},
        {"@nothing=5", {"/p/dog.jpg"}},
        {"@iptc:contact:city=Paris", {"/p/beach.jpg"}},
        {"@iptc:image:city=Paris", {"/p/sunny.jpg"}},
        {"@iptc:content:description_writer=Ed", {"/p/beach.jpg"}},
        {"@iptc:content:description=Ed", {}},
        {"@url=holiday", {"/p/holiday.jpg"}},
        {"@lat<-10.5", {"/p/dunes.jpg"}},
        {"@lat<-11", {}},
        {"cat OR dog", {"/p/holiday.jpg", "/p/noinfo.jpg", "/p/dog.jpg"}},
        {"cat OR", {}},
        {"OR", {}},
        {"or or", {}},
        {"OR OR OR", {}},
        {"cat OR OR dog", {"/p/holiday.jpg", "/p/noinfo.jpg", "/p/dog.jpg"}},
        {"cat OR cat", {"/p/holiday.jpg", "/p/noinfo.jpg"}},
        {"beach beach sea", {"/p/sunny.jpg", "/p/beach.jpg"}},
        {"beach -sea", {"/p/dunes.jpg"}},
        // The NOT term's table is joined: urls without an info row are left out.
        {"-@rating>3",
         {"/p/dog.jpg", "/p/holiday.jpg", "/p/nokeys.jpg", "/p/dunes.jpg", "/p/sunny.jpg"}},
        // AND, then OR (a row in the first OR term's table), then NOT.
        {"sea cat OR sunset -seaside", {"/p/sunny.jpg"}},
        {"@rating>=3 beach OR seaside", {"/p/sunny.jpg", "/p/seaside.jpg", "/p/beach.jpg"}},
    };
    for (const query_case& c : cases) EXPECT_EQ(search(c.query), c.urls) << c.query;

    // Queries whose order the language leaves to the joined row: compared as sets.
    EXPECT_EQ(sorted(search("")),
              sorted({"/p/beach.jpg", "/p/sunny.jpg", "/p/seaside.jpg", "/p/holiday.jpg",
                      "/p/dog.jpg", "/p/noinfo.jpg", "/p/dunes.jpg"}));
    EXPECT_EQ(sorted(search("-sea")),
              sorted({"/p/holiday.jpg", "/p/dog.jpg", "/p/noinfo.jpg", "/p/dunes.jpg"}));
}

TEST_F(SearchQueries, RestrictionsListingsAndExactWords) {
    open_options found;
    ASSERT_TRUE(db.search_within({"/p/beach.jpg", "/p/dunes.jpg", "/p/none.jpg"}, "beach", found));
    string_list paths;
    paths_from_open_options(found, paths);
    EXPECT_EQ(paths, (string_list{"/p/beach.jpg", "/p/dunes.jpg"}));
    found.clear();
    ASSERT_TRUE(db.search("sea", "rating", found));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].url, "file:///p/beach.jpg");

    // Every url with an info row; the url with two info rows first.
    ASSERT_TRUE(db.insert_info(id("/p/dunes.jpg"), 0, 0, 0, 0));
    string_list indexed;
    ASSERT_TRUE(db.list_indexed(indexed));
    EXPECT_EQ(indexed, (string_list{"/p/dunes.jpg", "/p/beach.jpg", "/p/sunny.jpg",
                                    "/p/seaside.jpg", "/p/holiday.jpg", "/p/dog.jpg",
                                    "/p/nokeys.jpg"}));

    const string_list given = {"/p/nokeys.jpg", "/p/outside.jpg", "/p/beach.jpg",
                               "/p/noinfo.jpg", "/p/seaside.jpg", "/p/holiday.jpg"};
    const auto sorted_by = [&](const std::string& key) {
        open_options out;
        // An unknown key answers false and keeps the given order, which the checks compare.
        (void)db.list_sorted(given, key, out);
        string_list urls;
        paths_from_open_options(out, urls);
        return urls;
    };
    EXPECT_EQ(sorted_by("rating"),
              (string_list{"/p/beach.jpg", "/p/seaside.jpg", "/p/nokeys.jpg", "/p/holiday.jpg",
                           "/p/outside.jpg", "/p/noinfo.jpg"}));
    EXPECT_EQ(sorted_by("filename"),
              (string_list{"/p/beach.jpg", "/p/holiday.jpg", "/p/nokeys.jpg", "/p/seaside.jpg",
                           "/p/outside.jpg", "/p/noinfo.jpg"}));
    EXPECT_EQ(sorted_by("created_datetime"),
              (string_list{"/p/nokeys.jpg", "/p/beach.jpg", "/p/seaside.jpg", "/p/holiday.jpg",
                           "/p/outside.jpg", "/p/noinfo.jpg"}));
    EXPECT_EQ(sorted_by("rating; DROP TABLE urls_table"), given);
    EXPECT_EQ(sorted_by(""), given);

    // Exact words, case counting, most matching rows first.
    string_list exact;
    ASSERT_TRUE(db.search_keywords("beach sea Paris", exact));
    EXPECT_EQ(exact, (string_list{"/p/beach.jpg", "/p/sunny.jpg", "/p/dunes.jpg"}));
    exact.clear();
    ASSERT_TRUE(db.search_keywords("", exact));
    EXPECT_TRUE(exact.empty());
    ASSERT_TRUE(db.search_keywords("new york city", exact));
    EXPECT_TRUE(exact.empty());
}

TEST_F(SearchQueries, HostileQueriesCrashNothingAndChangeNoRow) {
    recording_log log;
    const std::string before = dump();
    // As many terms as a query may have: repeated (each kept once), and distinct ones in the
    // OR and NOT groups.
    std::string many_and, many_or, many_not;
    for (std::size_t i = 0; i + 1 < most_query_terms; ++i) many_and += "cat ";
    for (std::size_t i = 0; i < (most_query_terms - 2) / 2; ++i)
        many_or += (i ? " OR w" : "w") + std::to_string(i);
    many_or += " OR cat";
    for (std::size_t i = 0; i + 1 < most_query_terms; ++i)
        many_not += " -zebra" + std::to_string(i);
    const std::pair<std::string, string_list> cases[] = {
        {"'", {}},
        {"\"\"\"", {}},
        {"''''", {}},
        {"it's", {}},
        {"'; DROP TABLE urls_table;--", {}},
        {"\"'; DROP TABLE urls_table;--\"", {}},
        {"@url='x' OR 1=1 --", {}},
        {"@rating>=4 OR 1=1", {"/p/seaside.jpg", "/p/beach.jpg"}},
        {"@rating>=0) OR (1=1", {}},
        {"@coloring=1; DELETE FROM info_table", {}},
        {"@date>=garbage", {"/p/dog.jpg", "/p/nokeys.jpg", "/p/sunny.jpg", "/p/dunes.jpg",
                            "/p/beach.jpg", "/p/seaside.jpg", "/p/holiday.jpg"}},
        {std::string("ca\0t", 4), {}},
        {std::string("cat\0", 4), {"/p/holiday.jpg", "/p/noinfo.jpg"}},
        {"\\", {}},
        {many_and, {"/p/holiday.jpg", "/p/noinfo.jpg"}},
        {many_or, {"/p/holiday.jpg", "/p/noinfo.jpg"}},
        {"cat" + many_not, {"/p/holiday.jpg", "/p/noinfo.jpg"}},
        {std::string(100000, 'x'), {}},
    };
    for (const auto& [query, urls] : cases) {
        string_list found;
        // A query that fails or is refused finds nothing, which the check compares.
        (void)db.run_query(query, nullptr, found);
        EXPECT_EQ(found, urls) << query.substr(0, 60);
    }
    // "%" and "_" are LIKE's wildcards in the language: they match.
    EXPECT_EQ(search("%").size(), 7u);
    EXPECT_EQ(search("_").size(), 7u);
    EXPECT_EQ(search("5%stars"), (string_list{"/p/dog.jpg"}));
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(rows("PRAGMA integrity_check;"), "ok\n");
}

// An index of thousands of photos, written by the sqlite3 shell in one statement per table:
// each photo has ten words of a small vocabulary, a rating and a date.
class SearchCost : public search_index_test {
  protected:
    static constexpr int photos = 4000;

    void SetUp() override {
        search_index_test::SetUp();
        ASSERT_TRUE(db.open(index));
        const std::string out = rows(
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(photos) +
            ") INSERT INTO urls_table (url_id, url, path, filename, extension)"
            " SELECT i, '/p/IMG_' || i || '.JPG', '/p', 'IMG_' || i, 'JPG' FROM n;"
            "INSERT INTO info_table (created_datetime, modified_datetime, rating, coloring, url_id)"
            " SELECT 1400000000 + url_id * 3600, 1400000000, url_id % 6, url_id % 8, url_id"
            " FROM urls_table;"
            "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 9)"
            " INSERT INTO keywords_table (keyword, url_id)"
            " SELECT 'word' || ((url_id * 7 + j * 13) % 50), url_id FROM urls_table, k;"
            "COMMIT;"
            "SELECT count(*) FROM keywords_table;");
        ASSERT_EQ(out, std::to_string(photos * 10) + "\n");
    }

    // Terms made by `term` for 0 .. count - 1, joined by blanks.
    template <typename F>
    static std::string terms(std::size_t count, F term) {
        std::string query;
        for (std::size_t i = 0; i < count; ++i) query += (i ? " " : "") + std::string(term(i));
        return query;
    }

    // The hostile kinds of query, each with as many terms as asked.
    static std::vector<std::pair<std::string, std::string>> hostile(std::size_t count) {
        const auto n = [](std::size_t i) { return std::to_string(i); };
        return {
            {"ratings", terms(count, [&](std::size_t i) { return "@rating<" + n(6 + i); })},
            {"OR words",
             terms(count, [&](std::size_t i) { return i % 2 ? std::string("OR") : "w" + n(i); })},
            {"NOT terms", "word1 " + terms(count - 1, [&](std::size_t i) { return "-zebra" + n(i); })},
            {"LIKE terms", terms(count, [&](std::size_t i) { return "%o%r%" + n(i % 50); })},
        };
    }

    db_search db;
};

// A query of more terms than the language takes is refused at once, whatever its kind: the
// search answers false, finds nothing, and says why.
TEST_F(SearchCost, QueriesOfTooManyTermsAreRefused) {
    for (const std::size_t count : {most_query_terms + 1, std::size_t{10000}}) {
        for (const auto& [kind, query] : hostile(count)) {
            SCOPED_TRACE(kind + " x" + std::to_string(count));
            recording_log log;
            string_list urls = {"/kept"};
            EXPECT_FALSE(db.run_query(query, nullptr, urls));
            EXPECT_TRUE(db.refused());
            EXPECT_EQ(urls, string_list{"/kept"});
            EXPECT_TRUE(log.contains("search refused: the query has " + std::to_string(count) +
                                     " terms; at most 256 are taken"))
                << log.text();
        }
    }
    // The connection goes on, and a query at the limit is taken.
    string_list urls;
    EXPECT_TRUE(db.run_query(terms(most_query_terms, [](std::size_t) { return "\"word1\""; }),
                             nullptr, urls));
    EXPECT_FALSE(db.refused());
    EXPECT_EQ(urls.size(), 800u);
}

// Queries within the term limit that run past the time limit are stopped: false, nothing
// found, the reason in the log, and the connection answers the next query. The limit is
// already over when the statement starts, so every kind is stopped at its first check
// however fast the machine; how long they take is the search bench's figure.
TEST_F(SearchCost, LongQueriesStopAtTheTimeLimit) {
    db.set_time_limit(std::chrono::milliseconds(0));
    for (const auto& [kind, query] : hostile(most_query_terms)) {
        SCOPED_TRACE(kind);
        recording_log log;
        string_list urls;
        EXPECT_FALSE(db.run_query(query, nullptr, urls));
        EXPECT_TRUE(db.refused());
        EXPECT_TRUE(urls.empty());
        EXPECT_TRUE(log.contains("search stopped: it ran past its limit of 0 ms")) << log.text();
    }
    db.set_time_limit(search_time_limit);
    string_list urls;
    EXPECT_TRUE(db.run_query("word1 word8", nullptr, urls));
    EXPECT_FALSE(db.refused());
    EXPECT_FALSE(urls.empty());
}

TEST_F(SearchQueries, AFailingStatementLeavesTheListAsItWas) {
    recording_log log;
    sqlite_cli(index, "DROP TABLE exif_table;");
    string_list urls = {"/kept"};
    EXPECT_FALSE(db.run_query("@model=Canon", nullptr, urls));
    EXPECT_EQ(urls, string_list{"/kept"});
    EXPECT_TRUE(log.contains("SQL error: no such table: exif_table"));
    db_search closed;
    EXPECT_FALSE(closed.run_query("beach", nullptr, urls));
    open_options none;
    EXPECT_FALSE(closed.search("beach", "", none));
    EXPECT_TRUE(none.empty());
}

// The data source's search command, through the same road as every data request.
class SearchCommand : public data_source_test {};

TEST_F(SearchCommand, AnswersTheMatchingPaths) {
    const std::string preferences = std::string(::getenv("XDG_CONFIG_HOME"));
    const std::string file = preferences + "/ZENTA_search.idx";
    std::filesystem::remove(file);
    const std::string sea = make_photo(dir / "p/sea side.jpg");
    const std::string harbour = make_photo(dir / "p/harbour;1.jpg");
    exiftool({"-IPTC:Keywords=sea", "-XMP:Rating=2"}, sea);
    exiftool({"-IPTC:Keywords=sea", "-IPTC:Keywords=boat", "-XMP:Rating=5"}, harbour);
    {
        db_search db;
        ASSERT_TRUE(db.open(file));
        ASSERT_TRUE(db.index_url(sea, false));
        ASSERT_TRUE(db.index_url(harbour, false));
    }
    reply r = request("fs_search_file_list",
                      {{"path", "@rating>=2 sea"}, {"orderby", "rating"}, {"datasign", "sig"}});
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.datasign, "sig");
    EXPECT_EQ(r.answer, "files=" + sea + ";" + harbour);
    EXPECT_EQ(search_index_path, file);

    r = request("fs_search_file_list", {{"path", "boat"}, {"datasign", "sig"}});
    EXPECT_EQ(r.answer, "files=" + harbour);
    r = request("fs_search_file_list", {{"path", "'; DROP TABLE urls_table;--"}, {"datasign", "s"}});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM urls_table;"), "2\n");

    // A query of too many terms answers an error (no answer at all), and the next request
    // is served as before.
    std::string hostile;
    for (int i = 0; i < 10000; ++i) hostile += " OR w" + std::to_string(i);
    r = request("fs_search_file_list", {{"path", "sea" + hostile}, {"datasign", "sig"}});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.answer, "");
    r = request("fs_search_file_list", {{"path", "boat"}, {"datasign", "sig"}});
    EXPECT_EQ(r.answer, "files=" + harbour);

    // Without an index file the search makes an empty one and finds nothing.
    std::filesystem::remove(file);
    r = request("fs_search_file_list", {{"path", "sea"}, {"datasign", "sig"}});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM sqlite_master WHERE type='table';"), "10\n");
}

}  // namespace
}  // namespace osb::test
