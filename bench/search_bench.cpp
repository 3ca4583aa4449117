// Speed of the photo search index:
//  1. indexing N camera-like JPEGs (a 3000 x 2000 photo with camera Exif, GPS, IPTC and XMP,
//     copied N times) into a new index file, beside one `exiftool -fast` invocation reading the
//     same fields of the same files (target at most 0.2x);
//  2. indexing L urls that are links to one photo: the last 100 against the first 100 (target
//     at most 1.2x: the index must not slow down as it grows), in wall time and in the thread's
//     CPU time. Wall time also holds the write-ahead log's checkpoints (one every 50 or so
//     urls, each a copy into the file and its flush to disk) and whatever else the machine
//     runs; CPU time shows the index's own work;
//  3. over an index of P photos (words, dates and ratings drawn from a fixed vocabulary), the
//     language's queries (two words, a quoted phrase, a rating, a date range, OR, NOT), each
//     beside the sqlite3 shell timing (.timer on) on the same file the one scan per term that
//     no query avoids (target at most 2x). Medians of the runs;
//  4. over the same index, hostile queries of 10,000 terms (ratings, OR words, NOT terms, LIKE
//     terms), which the language refuses (target under 100 ms each), and the same kinds at the
//     most terms a query may have, which run until done or until the statement's time limit.
//
//   ./scripts/bench-search.sh [--files N] [--links L] [--photos P] [--runs R]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "bench/camera_tags.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "server/search/search_index.h"
#include "server/search/search_query.h"
#include "server/search/search_requests.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// Drops the index's log lines (a failed read would otherwise print for every file).
class quiet_log final : public osb::log_sink {
  public:
    void write(const osb::log_entry&) override {}
};

// The fields the index reads, as exiftool names them.
const std::vector<std::string> index_fields = {
    "-FileCreateDate", "-FileModifyDate", "-DateTimeOriginal", "-ModifyDate", "-Rating",
    "-Label", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude", "-Make", "-Model",
    "-FocalLength", "-FNumber", "-ExposureTime", "-ISO", "-By-line", "-Creator",
    "-AuthorsPosition", "-By-lineTitle", "-CreatorAddress", "-CreatorCity", "-CreatorRegion",
    "-CreatorPostalCode", "-CreatorCountry", "-CreatorWorkTelephone", "-CreatorWorkEmail",
    "-CreatorWorkURL", "-Headline", "-Description", "-Caption-Abstract", "-Subject",
    "-Keywords", "-SubjectCode", "-SubjectReference", "-CaptionWriter", "-Writer-Editor",
    "-DateCreated", "-IntellectualGenre", "-Scene", "-Location", "-Sub-location", "-City",
    "-State", "-Province-State", "-Country", "-Country-PrimaryLocationName", "-CountryCode",
    "-Country-PrimaryLocationCode", "-Title", "-ObjectName", "-TransmissionReference",
    "-OriginalTransmissionReference", "-Instructions", "-SpecialInstructions", "-Credit",
    "-Source", "-Rights", "-CopyrightNotice", "-UsageTerms"};

// Indexes the urls with an index request into a new file; wall milliseconds, -1 on failure.
double index_with_request(const std::string& file, const std::vector<std::string>& urls) {
    fs::remove(file);
    osb::index_url_request request(file, urls, false);
    const auto start = clock_type::now();
    const auto result = request.execute();
    const double ms = milliseconds_since(start);
    return result && result->code.value == 1 ? ms : -1.0;
}

// Word lists for the query index: each photo gets 25 words of a fixed vocabulary.
const char* const vocabulary[] = {
    "river", "boats", "Paris", "sunset", "beach", "sea", "mountain", "snow", "forest", "cat",
    "dog", "portrait", "family", "wedding", "birthday", "city", "night", "bridge", "tower",
    "garden", "flower", "tree", "lake", "harbour", "market", "street", "church", "castle",
    "museum", "train", "car", "bicycle", "horse", "bird", "cloud", "rain", "summer", "winter",
    "autumn", "spring", "new york", "London", "Berlin", "Rome", "Madrid", "Lisbon", "Vienna",
    "Prague", "Oslo", "Dublin"};

struct query_case {
    const char* name;
    std::string query;
    std::vector<std::string> scans;  // the sqlite3 statements: one scan per term
};

// The sqlite3 shell's "Run Time: real" seconds for the statements, summed, in milliseconds.
double cli_milliseconds(const std::string& file, const std::vector<std::string>& scans,
                        const std::string& scratch) {
    std::string script = ".timer on\n";
    for (const std::string& s : scans) script += s + "\n";
    const std::string script_path = scratch + "/scans.sql";
    std::ofstream(script_path) << script;
    const std::string command = "sqlite3 -batch " + file + " < " + script_path + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    double seconds = 0;
    int found = 0;
    const std::regex real("Run Time: real ([0-9.]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), real); it != std::sregex_iterator();
         ++it, ++found) {
        seconds += std::stod((*it)[1]);
    }
    return found == static_cast<int>(scans.size()) ? seconds * 1000 : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = count_option(argc, argv, "--files", 1000);
    const int links = count_option(argc, argv, "--links", 10000);
    const int photos = count_option(argc, argv, "--photos", 10000);
    const int runs = count_option(argc, argv, "--runs", 3);
    const scratch_folder scratch("search-bench");
    if (scratch.path().empty()) return 1;
    const fs::path& dir = scratch.path();
    quiet_log quiet;
    const osb::scoped_log_sink silenced(quiet);

    // ---- 1. indexing camera-like photos beside exiftool -fast ----
    std::printf("Generating a 3000 x 2000 JPEG with camera Exif, GPS, IPTC and XMP...\n");
    std::string error;
    const std::vector<std::string> paths = write_camera_set(dir, files, error);
    if (!error.empty()) return stop(error.c_str());
    const fs::path master = dir / "master.jpg";
    const std::string index_file = (dir / "index.idx").string();
    std::vector<double> ours, exiftool;
    for (int r = 0; r < runs; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (r % 2 == 0)) {
                ours.push_back(index_with_request(index_file, paths));
                if (ours.back() < 0) return stop("the index request failed");
            } else {
                std::vector<std::string> args = {"exiftool", "-fast", "-q", "-T"};
                args.insert(args.end(), index_fields.begin(), index_fields.end());
                args.push_back((dir / "set").string());
                const auto start = clock_type::now();
                if (!run_child(args).ok) return stop("exiftool -fast failed");
                exiftool.push_back(milliseconds_since(start));
            }
        }
    }
    const double a = median(ours), b = median(exiftool);
    std::printf("%d files, %d runs\n", files, runs);
    std::printf("%-46s %9.1f ms  (%.3f ms a file)\n", "index request", a, a / files);
    std::printf("%-46s %9.1f ms  (%.3f ms a file)\n", "exiftool -fast -T, the same fields", b,
                b / files);
    std::printf("ratio index / exiftool: %.2fx (target at most 0.2x)\n\n", a / b);
    std::fflush(stdout);

    // ---- 2. links to one photo: the index must not slow down as it grows ----
    fs::create_directories(dir / "links");
    std::vector<std::string> link_paths;
    for (int i = 0; i < links; ++i) {
        const fs::path p = dir / "links" / ("L_" + std::to_string(100000 + i) + ".JPG");
        fs::create_symlink(master, p);
        link_paths.push_back(p.string());
    }
    const int slice = std::min(100, links);
    std::vector<double> growth, cpu_growth;
    for (int r = 0; r < runs; ++r) {
        const std::string file = (dir / "links.idx").string();
        fs::remove(file);
        osb::db_search db;
        if (!db.open(file)) return stop("could not open the index");
        double first = 0, last = 0, first_cpu = 0, last_cpu = 0;
        for (int i = 0; i < links; ++i) {
            const double cpu_start = thread_cpu_milliseconds();
            const auto start = clock_type::now();
            if (!db.index_url(link_paths[i], false)) return stop("a link was not indexed");
            const double ms = milliseconds_since(start);
            const double cpu_ms = thread_cpu_milliseconds() - cpu_start;
            if (i < slice) {
                first += ms;
                first_cpu += cpu_ms;
            }
            if (i >= links - slice) {
                last += ms;
                last_cpu += cpu_ms;
            }
        }
        growth.push_back(last / first);
        cpu_growth.push_back(last_cpu / first_cpu);
        std::printf("run %d: first %d urls %.1f ms (CPU %.1f), last %d %.1f ms (CPU %.1f)\n", r + 1,
                    slice, first, first_cpu, slice, last, last_cpu);
    }
    std::printf("%d links: last %d / first %d: %.2fx wall, %.2fx CPU (target at most 1.2x)\n\n",
                links, slice, slice, median(growth), median(cpu_growth));
    std::fflush(stdout);

    // ---- 3. queries over P photos beside the sqlite3 shell ----
    const std::string query_file = (dir / "query.idx").string();
    {
        osb::db_search db;
        if (!db.open(query_file)) return stop("could not open the query index");
        std::uint32_t state = 2463534242u;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        const std::int64_t start_2015 =
            osb::date_time::parse("01/01/2015T00:00:00", "%02d/%02d/%04dT%02d:%02d:%02d").value();
        constexpr int words = sizeof vocabulary / sizeof vocabulary[0];
        for (int i = 0; i < photos; ++i) {
            const std::string url = "/photos/" + std::to_string(2015 + i % 10) + "/IMG_" +
                                    std::to_string(i) + ".JPG";
            osb::string_list keywords;
            for (int k = 0; k < 25; ++k) keywords.push_back(vocabulary[next() % words]);
            if (!db.set_keywords(url, keywords)) return stop("could not add a photo");
            const std::int64_t when = start_2015 + static_cast<std::int64_t>(next() % 315360000u);
            if (!db.insert_info(db.find_url_id(url), when, when, static_cast<int>(next() % 6),
                                static_cast<int>(next() % 8))) {
                return stop("could not add a photo's info");
            }
        }
    }
    const std::string like = "SELECT count(*) FROM keywords_table WHERE keyword LIKE ";
    const auto seconds = [](const char* day) {
        return std::to_string(
            osb::date_time::parse(day, "%02d/%02d/%04dT%02d:%02d:%02d").value());
    };
    const std::vector<query_case> queries = {
        {"two words", "river boats", {like + "'%river%';", like + "'%boats%';"}},
        {"a quoted phrase", "\"new york\"", {like + "'new york';"}},
        {"@rating>=4", "@rating>=4", {"SELECT count(*) FROM info_table WHERE rating >= 4;"}},
        {"a date range", "@date>=01/01/2018T00:00:00 @date<01/01/2019T00:00:00",
         {"SELECT count(*) FROM info_table WHERE created_datetime >= " +
              seconds("01/01/2018T00:00:00") + ";",
          "SELECT count(*) FROM info_table WHERE created_datetime < " +
              seconds("01/01/2019T00:00:00") + ";"}},
        {"OR", "cat OR dog", {like + "'%cat%';", like + "'%dog%';"}},
        {"NOT", "river -boats", {like + "'%river%';", like + "'%boats%';"}},
    };
    std::printf("%d indexed photos, 25 words each; medians of %d runs\n", photos, runs);
    std::printf("%-18s %10s %12s %12s %8s\n", "query", "urls", "index ms", "sqlite3 ms", "ratio");
    osb::db_search db;
    if (!db.open(query_file)) return stop("could not open the query index");
    for (const query_case& q : queries) {
        std::vector<double> index_ms, cli_ms;
        std::size_t found = 0;
        for (int r = 0; r < runs; ++r) {
            osb::string_list urls;
            const auto start = clock_type::now();
            if (!db.run_query(q.query, nullptr, urls)) return stop("a query failed");
            index_ms.push_back(milliseconds_since(start));
            found = urls.size();
            cli_ms.push_back(cli_milliseconds(query_file, q.scans, dir.string()));
            if (cli_ms.back() < 0) return stop("the sqlite3 shell gave no timing");
        }
        const double x = median(index_ms), y = median(cli_ms);
        std::printf("%-18s %10zu %12.1f %12.1f %7.2fx\n", q.name, found, x, y, x / y);
    }
    std::printf("(target at most 2x each)\n\n");
    std::fflush(stdout);

    // ---- 4. hostile queries: refused at 10,000 terms, time-limited at the most terms ----
    // The hostile kinds of query, each of `count` terms.
    const auto hostile = [](std::size_t count) {
        const auto join = [](std::size_t terms, auto term) {
            std::string query;
            for (std::size_t i = 0; i < terms; ++i) query += (i ? " " : "") + term(i);
            return query;
        };
        const auto n = [](std::size_t i) { return std::to_string(i); };
        return std::vector<std::pair<std::string, std::string>>{
            {"ratings", join(count, [&](std::size_t i) { return "@rating<" + n(6 + i); })},
            {"OR words",
             join(count, [&](std::size_t i) { return i % 2 ? std::string("OR") : "w" + n(i); })},
            {"NOT terms",
             "river " + join(count - 1, [&](std::size_t i) { return "-zebra" + n(i); })},
            {"LIKE terms", join(count, [&](std::size_t i) { return "%r%i%" + n(i); })},
        };
    };
    std::printf("hostile queries over %d photos\n", photos);
    std::printf("%-12s %18s %26s\n", "kind", "10,000 terms ms", "256 terms ms (limit 10 s)");
    const auto many = hostile(10000);
    const auto most = hostile(osb::most_query_terms);
    for (std::size_t k = 0; k < many.size(); ++k) {
        std::vector<double> refused_ms;
        for (int r = 0; r < runs; ++r) {
            osb::string_list urls;
            const auto start = clock_type::now();
            if (db.run_query(many[k].second, nullptr, urls) || !db.refused())
                return stop("a query of 10,000 terms was not refused");
            refused_ms.push_back(milliseconds_since(start));
        }
        osb::string_list urls;
        const auto start = clock_type::now();
        const bool ran = db.run_query(most[k].second, nullptr, urls);
        const double most_ms = milliseconds_since(start);
        std::printf("%-12s %18.2f %17.0f %s\n", many[k].first.c_str(), median(refused_ms),
                    most_ms, ran ? "(done)" : db.refused() ? "(stopped at the limit)" : "(failed)");
    }
    std::printf("(refused queries: target under 100 ms each)\n");
    return 0;
}
