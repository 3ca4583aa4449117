// Speed of the photo server over loopback: the server's HTTP front end, data servlet, request
// worker and desktop data source run in this process on 127.0.0.1 (a free port) in a temporary
// home, and are spoken to as the client does. It measures
//   - one "/fs_scan_file_list" of a folder of camera-like JPEGs beside
//     `exiftool -fast -XMP:Rating -XMP:Label -DateTimeOriginal` over the same folder;
//   - thumbnails per second for 100 "/thumbnail_image" requests from 10 concurrent clients.
//
//   server_bench [--photos N] [--runs N]      (defaults: 1000 photos, 3 runs, medians)
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "foundation/run_loop.h"
#include "foundation/text.h"
#include "server/access_token.h"
#include "server/metadata_servlet.h"
#include "server/mongoose_server.h"
#include "server/process_request.h"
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

}  // namespace

int main(int argc, char** argv) {
    const int photos = count_option(argc, argv, "--photos", 1000);
    const int runs = count_option(argc, argv, "--runs", 3);

    // The report goes to the terminal; the server's per-file diagnostics go nowhere.
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    if (!report || !std::freopen("/dev/null", "w", stdout)) return 1;

    const scratch_folder scratch("server-bench");
    if (scratch.path().empty()) return 1;
    const std::filesystem::path& home = scratch.path();
    // A home of its own: the user folders, settings and Trash stay inside it.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    std::fprintf(report, "Generating %d camera-like JPEGs (1600 x 1200, Exif thumbnail, XMP)...\n",
                 photos);
    std::fflush(report);
    const std::filesystem::path folder = home / "photos";
    if (!make_folder(folder, photos)) return stop("could not make the photos (is exiftool there?)");

    auto settings = std::make_shared<osb::server_settings>();
    settings->set_login({"bench", "bench"});
    const std::string token = osb::access_token("bench", "bench");
    auto worker = std::make_shared<osb::run_loop>();
    worker->start();
    auto server = std::make_unique<MongooseServer>("127.0.0.1:0");
    auto data =
        std::make_shared<MetadataServlet>(settings, worker, osb::serve_desktop_data, nullptr);
    for (const std::string& path : osb::data_paths()) server->addServlet(data, path);
    if (!server->start()) return stop("the server could not listen on loopback");
    const int port = server->port();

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

    server.reset();
    worker.reset();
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
    std::fclose(report);
    return 0;
}
