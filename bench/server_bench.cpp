// Speed of the photo server over loopback: the server's HTTP front end, data servlet, request
// worker and desktop data source run in this process on 127.0.0.1 (a free port) in a temporary
// home, and are spoken to as the client does. It measures
//   - one "/fs_scan_file_list" of a folder of camera-like JPEGs beside
//     `exiftool -fast -XMP:Rating -XMP:Label -DateTimeOriginal` over the same folder;
//   - thumbnails per second for 100 "/thumbnail_image" requests from 10 concurrent clients;
//   - resilience: "/hello" latency (p50, p99) while 50 clients ask thumbnails of different
//     24-megapixel JPEGs, and again while 50 connections trickle their heads and 10 send short
//     bodies after long "Content-Length"s, with thumbnails per second in each case beside the
//     figure without greetings or attackers.
//
//   - under attack (server_attacks.h): "/hello" p99 and thumbnails per second while 16
//     addresses hold idle connections, while 500 bodies are stalled and while one address
//     sends wrong tokens, beside the figures without attackers, with peak memory and threads.
//
//   - crowds (server_crowds.h): a fresh address guessing after a 4,096-address fill, an honest
//     slow client while 65 keys churn, "/hello" p99 beside 16 and 64 slow readers with the token.
//
//   - the greeting crowd (server_greeting_crowd.h): the owner's "/hello" p95 while 70 addresses
//     x 4 greet as fast as they can and 70 x 4 bodies linger, every request reported to a main
//     loop as the application does.
//
//   - side roads to the token (server_oracles.h): guesses a second told apart per road, from
//     one address and from 64 fresh ones; the owner from a new and a known address while they
//     guess; the owner's slow requests beside 700 addresses holding one idle connection each.
//
//   - the owner on a slow link (server_slow_links.h): a 13 MB answer read at 160 KiB/s, whole
//     or not, and its time.
//
//   - the owner's places (server_owner_places.h): the owner's "/hello", thumbnail and edit from
//     an address that showed the token, beside 74 addresses x 27 and 1,500 x 1 connections
//     dribbling heads (server_dribbling_crowd.h): the share answered within 10 s, median, p95.
//
//   - new addresses and stalled downloads (server_new_addresses.h); the owner and a stranger
//     from new addresses beside a full house of 1,000 paced strangers, the real program and the
//     main before in child processes at 1,024 descriptors (server_paced_house.h); another known
//     address's thumbnails beside 16 stalled downloads of about 12 MB filling the default total
//     of the answers held (server_full_answers.h); the owner's token listing from a new address
//     beside fresh addresses guessing at 2 a second (server_owner_beside_guessing.h); the known
//     owner's "/hello" beside 3,000 addresses x 2 idle connections at a 20,000-descriptor limit,
//     with newcomers a second and the loop's CPU per newcomer (server_idle_crowd.h).
//
//   - slow readers with the token (server_slow_readers.h): six screen images of a 24-megapixel
//     JPEG read at 8.5 KiB/s in parallel and one at 2 KiB/s, whole or not, and their time.
//
//   - data requests beside answers held unread (server_answer_line.h): the owner's 11 downloads
//     of about 12 MB paused 12 s with a stranger's request in the pause (how many arrive whole),
//     another device's listings beside 4 addresses x 10 unread downloads, and the phone's
//     thumbnails beside its own 10 downloads read steadily at 50 KB/s each, each asked of the
//     real program in a child process, the program of the main before as a second row.
//
//   - the owner's app opening a folder (server_folder_at_once.h): 40, 60 and 100 thumbnails at
//     once from its known address, one per connection, how many are answered, under the bench's
//     descriptor limit and under 1,024; the real program in a child process, the program of the
//     main before as a second row.
//
//   - the server's CPU per large answer (server_answer_cost.h): the real program in a child
//     process (server_child.h) beside the same decode, scale and encode in this process, and
//     the program of the main before (--before-server) as a second row.
//
//   server_bench [--photos N] [--runs N] [--thumbs-per-client N] [--server PATH]
//                [--before-server PATH]
//                [--attacks | --oracles | --greeting-crowd | --owner-rows | --paced-house |
//                 --answer-line | --folder-at-once]
//                                       (defaults: 1000 photos, 3 runs, medians; 40 thumbnails;
//                                        the server program beside this one's folder,
//                                        ../app/kestrelview-server; no before program;
//                                        --attacks: the attack figures without the 24-megapixel
//                                        load; --oracles: the side-road figures alone;
//                                        --greeting-crowd: that figure alone; --owner-rows: the
//                                        owner's places, slow readers, answers held unread and
//                                        CPU per answer alone; --paced-house: the full house of
//                                        paced strangers alone; --answer-line: the rows of
//                                        answers held unread alone; --folder-at-once: the
//                                        folder's 40, 60 and 100 thumbnails at once alone)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "bench/large_answer_photo.h"
#include "bench/screen_sized_photo.h"
#include "bench/server_answer_cost.h"
#include "bench/server_answer_line.h"
#include "bench/server_attacks.h"
#include "bench/server_crowds.h"
#include "bench/server_folder_at_once.h"
#include "bench/server_full_answers.h"
#include "bench/server_greeting_crowd.h"
#include "bench/server_idle_crowd.h"
#include "bench/server_new_addresses.h"
#include "bench/server_oracles.h"
#include "bench/server_owner_beside_guessing.h"
#include "bench/server_owner_places.h"
#include "bench/server_paced_house.h"
#include "bench/server_slow_links.h"
#include "bench/server_slow_readers.h"
#include "foundation/run_loop.h"
#include "foundation/text.h"
#include "imaging/raw/dng_fixtures.h"
#include "server/protocol/access_token.h"
#include "server/serve_desktop_data.h"
#include "server/servlets/greeting_servlets.h"
#include "server/servlets/metadata_servlet.h"
#include "server/servlets/mongoose_server.h"
#include "server/servlets/served_routes.h"
#include "tests/server/http_client.h"

namespace {

using namespace bench;

constexpr int clients = 10;
constexpr int thumbnails = 100;
constexpr double target_ratio = 0.02;

// A data request as the client sends it; the answer after the frame, or "" when refused.
std::string ask(int port, const std::string& token, const std::string& command,
                const std::string& path) {
    const std::string body = "path=" + path + "&26datasign=b";
    const osb::test::http_answer answer = osb::test::http_exchange(
        port, "POST /" + command + " HTTP/1.1\r\noauth_token: " + token +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    if (answer.status != "200 OK" || answer.body.size() < 5) return {};
    return answer.body.substr(5);
}

// Photos 0000.jpg ... of one camera-like JPEG (1600 x 1200 with an Exif thumbnail), tagged as
// a camera and a photo manager would tag them.
bool make_folder(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    const std::string base = (folder.parent_path() / "base.jpg").string();
    const bytes jpeg = camera_jpeg(make_photo(1600, 1200), 90.0f);
    if (jpeg.empty()) return false;
    write_file(base, jpeg);
    if (!run_child({"exiftool", "-q", "-overwrite_original", "-Make=Canon",
                    "-Model=Canon EOS 5D Mark IV", "-DateTimeOriginal=2021:06:05 14:03:22",
                    "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=200", "-XMP:Rating=3",
                    "-XMP:Label=Green", base})
             .ok) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        std::error_code error;
        std::filesystem::copy_file(base, folder / name, error);
        if (error) return false;
    }
    return true;
}

// ---- Resilience: greetings and thumbnails while clients load the server and attackers hold
// connections open. Every client and attacker speaks from a loopback address of its own group,
// as separate machines would, so that the per-address bound does not decide the figures.

constexpr int load_clients = 50;
constexpr int slow_heads = 50;
constexpr int short_bodies = 10;

std::string loopback(int group, int i) {
    return "127.0." + std::to_string(group) + "." + std::to_string(i % 250 + 1);
}

// Connections that hold the server, re-opened as the server closes them: heads sent a byte
// every 2 s, bodies that stop after 10 of the 10240 bytes they announce.
class attackers {
  public:
    attackers(int port, const std::string& token) : port_(port), token_(token) {
        thread_ = std::thread([this] { run(); });
    }
    ~attackers() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    int reopened() const { return reopened_; }

  private:
    struct held {
        std::unique_ptr<osb::test::raw_connection> connection;
        std::size_t sent = 0;
    };
    void open_slow(held& h, int i) {
        h.connection = std::make_unique<osb::test::raw_connection>(port_, "127.0.0.1", loopback(3, i));
        h.sent = 0;
    }
    void open_short(held& h, int i) {
        h.connection = std::make_unique<osb::test::raw_connection>(port_, "127.0.0.1", loopback(4, i));
        h.connection->send("POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token_ +
                           "\r\nContent-Length: 10240\r\n\r\ndatasign=s");
    }
    void run() {
        const std::string head = "GET /hello?name=slow HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<held> slow(slow_heads), shorts(short_bodies);
        for (int i = 0; i < slow_heads; ++i) open_slow(slow[i], i);
        for (int i = 0; i < short_bodies; ++i) open_short(shorts[i], i);
        std::unique_lock lock(mutex_);
        while (!done_) {
            for (int i = 0; i < slow_heads; ++i) {
                held& h = slow[i];
                if (h.sent + 4 >= head.size() || !h.connection->still_open()) {
                    open_slow(h, i);
                    ++reopened_;
                }
                h.connection->send(head.substr(h.sent++, 1));
            }
            for (int i = 0; i < short_bodies; ++i) {
                if (!shorts[i].connection->still_open()) {
                    open_short(shorts[i], i);
                    ++reopened_;
                }
            }
            wake_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; });
        }
    }

    int port_;
    std::string token_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

struct load_figures {
    double thumbnails_per_second = 0;
    int thumbnails_answered = 0;
    std::vector<double> hello_ms;  // each greeting's latency, sorted
    int hellos_asked = 0;
};

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const std::size_t at = std::min(sorted.size() - 1,
                                    static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[at];
}

// The load clients ask thumbnails of their own photo, one after another; with greet, one more
// client asks "/hello" every 20 ms until the load is done.
load_figures run_load(int port, const std::string& token,
                      const std::vector<std::string>& photos, int per_client, bool greet) {
    load_figures figures;
    std::atomic<int> answered{0};
    std::atomic<bool> load_done{false};
    std::vector<std::thread> threads;
    std::thread greeter;
    if (greet) {
        greeter = std::thread([&] {
            while (!load_done) {
                const auto start = clock_type::now();
                const osb::test::http_answer hello =
                    osb::test::http_exchange(port, "GET /hello?name=p HTTP/1.1\r\n\r\n",
                                             "127.0.0.1", "127.0.5.1");
                ++figures.hellos_asked;
                if (hello.status == "200 OK") figures.hello_ms.push_back(milliseconds_since(start));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    const auto start = clock_type::now();
    for (int c = 0; c < load_clients; ++c) {
        threads.emplace_back([&, c] {
            const std::string body =
                "path=" + photos[c % photos.size()] + "&26datasign=b";
            for (int k = 0; k < per_client; ++k) {
                const osb::test::http_answer answer = osb::test::http_exchange(
                    port,
                    "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                    "127.0.0.1", loopback(2, c));
                if (answer.status == "200 OK" && answer.body.size() > 5) ++answered;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double ms = milliseconds_since(start);
    load_done = true;
    if (greeter.joinable()) greeter.join();
    figures.thumbnails_answered = answered;
    figures.thumbnails_per_second = answered * 1000.0 / ms;
    std::sort(figures.hello_ms.begin(), figures.hello_ms.end());
    return figures;
}

// 24-megapixel camera-like JPEGs (6000 x 4000, Exif thumbnail), one per load client.
std::vector<std::string> make_large_photos(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const bytes jpeg = camera_jpeg(make_photo(6000, 4000), 90.0f);
    if (jpeg.empty()) return {};
    std::vector<std::string> paths;
    for (int i = 0; i < load_clients; ++i) {
        const std::string path = (folder / ("L" + std::to_string(i) + ".jpg")).string();
        if (!write_file(path, jpeg)) return {};
        paths.push_back(path);
    }
    return paths;
}

int resilience_section(FILE* report, int port, const std::string& token,
                       const std::filesystem::path& home, int per_client) {
    std::fprintf(report, "\nGenerating %d 24-megapixel JPEGs (6000 x 4000, Exif thumbnail)...\n",
                 load_clients);
    std::fflush(report);
    const std::vector<std::string> photos = make_large_photos(home / "large");
    if (photos.empty()) return stop("could not make the 24-megapixel photos");
    run_load(port, token, photos, 1, false);  // warm-up
    const load_figures alone = run_load(port, token, photos, per_client, false);
    const load_figures greeted = run_load(port, token, photos, per_client, true);
    load_figures attacked;
    int reopened = 0;
    {
        attackers held(port, token);
        attacked = run_load(port, token, photos, per_client, true);
        reopened = held.reopened();
    }
    const int expected = load_clients * per_client;
    if (alone.thumbnails_answered != expected || greeted.thumbnails_answered != expected ||
        attacked.thumbnails_answered != expected) {
        return stop("some thumbnails were not answered");
    }
    std::fprintf(report, "\n%d clients x %d /thumbnail_image of their own 24-megapixel JPEG\n",
                 load_clients, per_client);
    std::fprintf(report, "%-52s %9s %9s %9s %8s %9s\n", "", "hello p50", "hello p99",
                 "hello max", "answered", "thumbs/s");
    std::fprintf(report, "%-52s %9s %9s %9s %8s %9.1f\n", "thumbnails alone", "-", "-", "-", "-",
                 alone.thumbnails_per_second);
    const auto row = [&](const char* name, const load_figures& f) {
        std::fprintf(report, "%-52s %7.1fms %7.1fms %7.1fms %4zu/%-3d %9.1f (%.2fx)\n", name,
                     percentile(f.hello_ms, 0.5), percentile(f.hello_ms, 0.99),
                     f.hello_ms.empty() ? 0.0 : f.hello_ms.back(), f.hello_ms.size(),
                     f.hellos_asked, f.thumbnails_per_second,
                     f.thumbnails_per_second / alone.thumbnails_per_second);
    };
    row("with /hello every 20 ms", greeted);
    row("with /hello, 50 slow heads, 10 short bodies held", attacked);
    const double ratio = std::min(greeted.thumbnails_per_second, attacked.thumbnails_per_second) /
                         alone.thumbnails_per_second;
    const bool all_greeted = static_cast<int>(greeted.hello_ms.size()) == greeted.hellos_asked &&
                             static_cast<int>(attacked.hello_ms.size()) == attacked.hellos_asked;
    std::fprintf(report, "hello p99 under load %.1f ms (target under 100 ms): %s\n",
                 percentile(greeted.hello_ms, 0.99),
                 percentile(greeted.hello_ms, 0.99) < 100 ? "met" : "not met");
    std::fprintf(report, "hello max with attackers %.1f ms, every one answered: %s (target under 1 s, all): %s\n",
                 attacked.hello_ms.empty() ? 0.0 : attacked.hello_ms.back(),
                 all_greeted ? "yes" : "no",
                 all_greeted && !attacked.hello_ms.empty() && attacked.hello_ms.back() < 1000
                     ? "met"
                     : "not met");
    std::fprintf(report, "thumbnails per second at least %.2fx of alone (target at least 0.90x): %s\n",
                 ratio, ratio >= 0.9 ? "met" : "not met");
    std::fprintf(report, "(attacker connections the server closed and that were opened again: %d)\n",
                 reopened);
    return 0;
}

// The photos of the owner's figures, the slow readers and the CPU per answer: a camera-like
// JPEG for thumbnails and a copy of it for edits, seven copies of a 24-megapixel JPEG whose
// screen image is about 174 KB, and a 24-megapixel DNG (6000 x 4000, a small JPEG preview, as
// raw_bench makes it).
struct new_row_photos {
    bench::owner_places::owner_photos owner;
    std::vector<std::string> large;  // seven copies
    std::string raw;
    std::string download;  // its resized image at full size about 12 MB
    std::size_t download_bytes = 0;
};

bool make_new_row_photos(const std::filesystem::path& folder, new_row_photos& out) {
    std::filesystem::create_directories(folder);
    const bytes small = camera_jpeg(make_photo(1600, 1200), 90.0f);
    const std::vector<std::uint8_t> raw = pix::test::make_dng(pix::test::camera_sized_layout());
    out.owner = {(folder / "owner.jpg").string(), (folder / "edited.jpg").string()};
    out.raw = (folder / "R0.dng").string();
    if (small.empty() || !write_file(out.owner.thumbnail, small) ||
        !write_file(out.owner.edited, small) || !write_file(out.raw, raw))
        return false;
    out.large.push_back((folder / "S0.jpg").string());
    if (write_screen_sized_jpeg(out.large[0], 172'000) == 0) return false;
    for (int i = 1; i < 7; ++i) {
        out.large.push_back((folder / ("S" + std::to_string(i) + ".jpg")).string());
        std::error_code error;
        std::filesystem::copy_file(out.large[0], out.large.back(), error);
        if (error) return false;
    }
    out.download = (folder / "D0.jpg").string();
    out.download_bytes = write_large_answer_jpeg(out.download, 12'000'000);
    return out.download_bytes > 0;
}

// The server program beside this one's folder: <build>/app/kestrelview-server.
std::string program_beside_bench() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path().parent_path() / "app" / "kestrelview-server").string();
}

}  // namespace

int main(int argc, char** argv) {
    const int photos = count_option(argc, argv, "--photos", 1000);
    const int runs = count_option(argc, argv, "--runs", 3);
    const int per_client = count_option(argc, argv, "--thumbs-per-client", 40);

    bool only_attacks = false;
    bool only_oracles = false;
    bool only_greeting_crowd = false;
    bool only_answer_line = false;
    bool only_owner_rows = false;
    bool only_paced_house = false;
    bool only_folder_at_once = false;
    // Absolute: the programs start in homes of their own.
    const auto absolute = [](const std::string& path) {
        std::error_code error;
        return path.empty() ? path : std::filesystem::absolute(path, error).string();
    };
    const std::string program =
        absolute(text_option(argc, argv, "--server", program_beside_bench()));
    const std::string before_program = absolute(text_option(argc, argv, "--before-server", ""));
    for (int i = 1; i < argc; ++i) {
        only_owner_rows = only_owner_rows || std::string(argv[i]) == "--owner-rows";
        only_paced_house = only_paced_house || std::string(argv[i]) == "--paced-house";
        only_attacks = only_attacks || std::string(argv[i]) == "--attacks";
        only_oracles = only_oracles || std::string(argv[i]) == "--oracles";
        only_greeting_crowd = only_greeting_crowd || std::string(argv[i]) == "--greeting-crowd";
        only_answer_line = only_answer_line || std::string(argv[i]) == "--answer-line";
        only_folder_at_once = only_folder_at_once || std::string(argv[i]) == "--folder-at-once";
    }
    bench::attacks::raise_descriptor_limit();

    // The report goes to the terminal; the server's per-file diagnostics go nowhere.
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    if (!report || !std::freopen("/dev/null", "w", stdout)) return 1;
    if (only_greeting_crowd) {
        bench::greeting_crowd::report_greeting_crowd(report, 10);
        std::fclose(report);
        return 0;
    }

    const scratch_folder scratch("server-bench");
    if (scratch.path().empty()) return 1;
    const std::filesystem::path& home = scratch.path();
    // A home of its own: the user folders, settings and Trash stay inside it.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    if (only_paced_house) {
        bench::paced_house::report_paced_house(report, program, before_program, home, 20);
        std::fclose(report);
        return 0;
    }

    // The new rows' photos, and the CPU per answer measured before any server of this process
    // starts (its report held until the other rows are printed).
    const bool new_rows = !only_oracles;
    new_row_photos row_photos;
    char* cost_text = nullptr;
    std::size_t cost_length = 0;
    if (new_rows) {
        std::fprintf(report, "Generating a 24-megapixel JPEG with a screen image of about "
                             "174 KB (7 copies), one whose full-size resized image is about "
                             "12 MB and a 24-megapixel DNG...\n");
        std::fflush(report);
        if (!make_new_row_photos(home / "new-rows", row_photos))
            return stop("could not make the 24-megapixel photos");
        if (only_answer_line) {
            bench::answer_line::report(
                report, program, before_program, home, osb::access_token("bench", "bench"),
                row_photos.download,
                std::filesystem::path(row_photos.owner.thumbnail).parent_path().string());
            std::fclose(report);
            return 0;
        }
        if (only_folder_at_once) {
            bench::folder_at_once::report(report, program, before_program, home,
                                          osb::access_token("bench", "bench"), row_photos.large);
            std::fclose(report);
            return 0;
        }
        FILE* held = open_memstream(&cost_text, &cost_length);
        if (!held) return stop("no memory for the report");
        bench::answer_cost::report_answer_cost(held, program, before_program, home,
                                               row_photos.large[0], row_photos.raw, runs);
        std::fclose(held);
    }
    const std::unique_ptr<char, decltype(&std::free)> cost_report(cost_text, &std::free);
    const std::filesystem::path folder = home / "photos";
    if (!only_owner_rows) {
        std::fprintf(report,
                     "Generating %d camera-like JPEGs (1600 x 1200, Exif thumbnail, XMP)...\n",
                     photos);
        std::fflush(report);
        if (!make_folder(folder, photos))
            return stop("could not make the photos (is exiftool there?)");
    }

    auto settings = std::make_shared<osb::server_settings>();
    settings->set_login({"bench", "bench"});
    const std::string token = osb::access_token("bench", "bench");
    auto worker = std::make_shared<osb::run_loop>();
    // A new loop always starts.
    (void)worker->start();
    auto server = std::make_unique<MongooseServer>("127.0.0.1:0");
    server->setSettings(settings);
    auto data =
        std::make_shared<MetadataServlet>(settings, worker, osb::serve_desktop_data, nullptr);
    osb::add_served_routes<std::shared_ptr<Servlet>>(
        [&](const std::shared_ptr<Servlet>& servlet, const std::string& path) {
            server->addServlet(servlet, path);
        },
        std::make_shared<HelloWorldServlet>(),
        std::make_shared<AuthorizeServlet>(settings, nullptr), data);
    if (!server->start()) return stop("the server could not listen on loopback");
    const int port = server->port();
    // A server of its own for a figure that needs its own back-off and places, with bounds of
    // its own or the default ones.
    const bench::new_addresses::limited_maker make_limited =
        [&](osb::connection_limits limits) -> std::unique_ptr<MongooseServer> {
        auto own = std::make_unique<MongooseServer>("127.0.0.1:0", limits);
        own->setSettings(settings);
        osb::add_served_routes<std::shared_ptr<Servlet>>(
            [&](const std::shared_ptr<Servlet>& servlet, const std::string& path) {
                own->addServlet(servlet, path);
            },
            std::make_shared<HelloWorldServlet>(),
            std::make_shared<AuthorizeServlet>(settings, nullptr), data);
        if (!own->start()) return nullptr;
        return own;
    };
    const bench::oracles::server_maker make_server = [&] { return make_limited({}); };
    // The rows of the owner's places, new addresses, slow readers and CPU per answer.
    const auto report_new_rows = [&] {
        bench::owner_places::report_owner_places(report, make_server, token, row_photos.owner, 20);
        bench::new_addresses::report_new_addresses(
            report, make_limited, token,
            std::filesystem::path(row_photos.owner.thumbnail).parent_path().string(),
            row_photos.large[0], row_photos.owner.thumbnail, 20);
        bench::paced_house::report_paced_house(report, program, before_program, home, 20);
        std::fprintf(report,
                     "\nFull answers, guessing and an idle crowd, each on a server of its own\n");
        bench::full_answers::thumbnails_beside_full_answers(
            report, make_limited, token, row_photos.download, row_photos.download_bytes,
            row_photos.owner.thumbnail, 40);
        bench::owner_beside_guessing::new_owner_beside_guessing(
            report, make_server, token,
            std::filesystem::path(row_photos.owner.thumbnail).parent_path().string(), 50);
        bench::idle_crowd::owner_beside_idle_crowd(report, make_limited, token,
                                                   row_photos.owner.thumbnail, 20);
        bench::slow_readers::report_slow_readers(report, make_server, token, row_photos.large);
        bench::answer_line::report(
            report, program, before_program, home, token, row_photos.download,
            std::filesystem::path(row_photos.owner.thumbnail).parent_path().string());
        bench::folder_at_once::report(report, program, before_program, home, token,
                                      row_photos.large);
        if (cost_report) std::fputs(cost_report.get(), report);
        std::fflush(report);
    };
    if (only_owner_rows) {
        report_new_rows();
        server.reset();
        worker.reset();
        std::fclose(report);
        return 0;
    }
    if (only_oracles) {
        bench::oracles::report_oracles(report, make_server, token);
        server.reset();
        worker.reset();
        std::fclose(report);
        return 0;
    }

    // The listing beside exiftool, alternately; the first round warms the caches.
    std::vector<double> scan_ms, exiftool_ms;
    std::size_t listed = 0;
    for (int i = 0; i <= runs; ++i) {
        const auto start = clock_type::now();
        const std::string answer = ask(port, token, "fs_scan_file_list", folder.string());
        const double ms = milliseconds_since(start);
        listed = answer.empty() ? 0 : osb::split(answer.substr(6), ";").size();
        const child_cost tool = run_child({"exiftool", "-fast", "-XMP:Rating", "-XMP:Label",
                                           "-DateTimeOriginal", folder.string()});
        if (!tool.ok) return stop("exiftool failed");
        if (i > 0) {
            scan_ms.push_back(ms);
            exiftool_ms.push_back(tool.ms);
        }
    }
    if (listed != static_cast<std::size_t>(photos)) return stop("the listing is incomplete");

    // Thumbnails: each client asks for its own run of photos, one request after another.
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    const auto start = clock_type::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int k = 0; k < thumbnails / clients; ++k) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%04d.jpg",
                              (c * (thumbnails / clients) + k) % photos);
                if (!ask(port, token, "thumbnail_image", (folder / name).string()).empty())
                    ++answered;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double thumbs_ms = milliseconds_since(start);
    if (answered != thumbnails) return stop("some thumbnails were not answered");

    const double scan = median(scan_ms), tool = median(exiftool_ms);
    std::fprintf(report, "\n%-56s %10s\n", "", "median ms");
    std::fprintf(report, "%-56s %10.1f\n", "server /fs_scan_file_list", scan);
    std::fprintf(report, "%-56s %10.1f\n",
                 "exiftool -fast -XMP:Rating -XMP:Label -DateTimeOriginal", tool);
    std::fprintf(report, "ratio %.3fx (target at most %.2fx): %s\n", scan / tool, target_ratio,
                 scan / tool <= target_ratio ? "met" : "not met");
    std::fprintf(report,
                 "\n%d /thumbnail_image from %d concurrent clients: %.1f ms, %.1f per second\n",
                 thumbnails, clients, thumbs_ms, thumbnails * 1000.0 / thumbs_ms);
    std::fprintf(report, "(%d photos, %d runs after one warm-up; loopback, one process)\n", photos,
                 runs);

    const int resilience =
        only_attacks ? 0 : resilience_section(report, port, token, home, per_client);
    std::vector<std::string> small_photos;
    for (int i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        small_photos.push_back((folder / name).string());
    }
    if (resilience == 0) {
        bench::attacks::report_attacks(report, *server, token, small_photos);
        bench::crowds::report_crowds(report, *server, token, small_photos);
        bench::greeting_crowd::report_greeting_crowd(report, 10);
        bench::oracles::report_oracles(report, make_server, token);
        bench::slow_links::report_slow_links(report);
        report_new_rows();
    }
    server.reset();
    worker.reset();
    std::fclose(report);
    return resilience;
}
