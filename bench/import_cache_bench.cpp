// Speed of the image import job's cache on a generated 24-megapixel camera JPEG: a cache miss
// (the source read, delivered, and its copies written, with the cache time threshold at 0)
// beside vipsthumbnail making the same sizes from the same file, and a 512 cache hit. Then the
// same photo on a loopback FTP server (pyftpdlib): a 512 cache hit, which first asks the server
// for the file's size and time, and that check's round trip alone. Prints medians and the
// ratio, each against its goal (the FTP rows have none).
//
//   import_cache_bench [--runs N]
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "desktop/cache_fetch.h"
#include "desktop/import_cache.h"
#include "desktop/import_image_job.h"
#include "desktop/import_settings.h"
#include "desktop/read_options.h"
#include "tests/desktop/ftp_server.h"

namespace {

using namespace bench;

// The goals: a miss at most half vipsthumbnail's time, a 512 hit under 5 ms.
constexpr double miss_ratio_goal = 0.5;
constexpr double hit_ms_goal = 5.0;

// One synchronous import of the photo in mode 1 at the size, delivered as RGBA; false when
// nothing was delivered.
bool import_once(const osb::open_option& source, int size) {
    std::unique_ptr<osb::read_options> request = osb::new_read_options();
    request->synchronous.set(true);
    request->mode = 1;
    request->size = size;
    request->pixel_type = 5;
    osb::import_image_job::submit(source, request.get());
    return !request->image.empty();
}

bool import_once(const std::string& path, int size) {
    return import_once(osb::open_option(path, "", ""), size);
}

// The cache sizes a miss at `size` writes for a 6000 x 4000 photo: those below the height of
// the image read (full size for 0; 750 x 500 at 512, the reader's nearest DCT scale).
std::vector<int> sizes_written(int size) {
    if (size == 0) return {512, 128, 256, 1024, 2048};
    return {128, 256};
}

// vipsthumbnail making each size (that many pixels high) from the photo, at quality 80.
double vips_making(const std::string& path, const std::vector<int>& sizes,
                   const std::filesystem::path& out, bool& ok) {
    double ms = 0;
    for (int size : sizes) {
        const std::string target = (out / ("vips-" + std::to_string(size) + ".jpg")).string();
        child_cost cost = run_child({"vipsthumbnail", path, "-s", "100000x" + std::to_string(size),
                                     "-o", target + "[Q=80]"});
        ok = ok && cost.ok;
        ms += cost.ms;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = count_option(argc, argv, "--runs", 9);
    const scratch_folder scratch("import-bench");
    if (scratch.path().empty()) return stop("no scratch folder");
    const std::filesystem::path& dir = scratch.path();
    ::setenv("XDG_CACHE_HOME", (dir / "caches").c_str(), 1);

    std::printf("Generating a 6000 x 4000 camera JPEG (quality 95, 160 x 120 Exif thumbnail)...\n");
    const std::string photo = (dir / "IMG_0001.JPG").string();
    if (!write_file(photo, camera_jpeg(make_photo(6000, 4000), 95.0f)))
        return stop("could not write the photo");
    std::printf("%s %.1f MB; %d runs each, the first of each warming up\n\n", photo.c_str(),
                std::filesystem::file_size(photo) / 1e6, runs);

    osb::set_cache_time_threshold(0.0f);
    std::printf("%-28s %10s %10s %8s %8s\n", "case", "import ms", "vips ms", "ratio", "goal");
    bool all_met = true;
    for (int size : {512, 0}) {
        const std::vector<int> sizes = sizes_written(size);
        std::vector<double> ours, theirs;
        bool vips_ok = true;
        for (int i = 0; i <= runs; ++i) {
            osb::clear_cache_folder();
            const auto start = clock_type::now();
            if (!import_once(photo, size)) return stop("the import delivered nothing");
            const double ms = milliseconds_since(start);
            const double vips_ms = vips_making(photo, sizes, dir, vips_ok);
            if (i == 0) continue;
            ours.push_back(ms);
            theirs.push_back(vips_ms);
        }
        if (!vips_ok) return stop("vipsthumbnail failed (is libvips-tools installed?)");
        for (int written : sizes) {
            std::string copy;
            std::string root;
            osb::get_cache_folder(root);
            osb::make_cache_file_name(root, written, photo, copy);
            if (!std::filesystem::exists(copy)) return stop("a cache copy was not written");
        }
        const double ratio = median(ours) / median(theirs);
        all_met = all_met && ratio <= miss_ratio_goal;
        const std::string name =
            "miss at " + std::to_string(size) + ", " + std::to_string(sizes.size()) + " copies";
        std::printf("%-28s %10.2f %10.2f %7.3fx %7.2fx%s\n", name.c_str(), median(ours),
                    median(theirs), ratio, miss_ratio_goal,
                    ratio <= miss_ratio_goal ? "" : "  MISSED");
    }

    // The hit: the copies of the last (full-size) miss serve.
    std::vector<double> hits;
    for (int i = 0; i <= runs * 5; ++i) {
        const auto start = clock_type::now();
        if (!import_once(photo, 512)) return stop("the cache hit delivered nothing");
        if (i > 0) hits.push_back(milliseconds_since(start));
    }
    const double hit = median(hits);
    all_met = all_met && hit < hit_ms_goal;
    std::printf("%-28s %10.2f %10s %8s %6.1fms%s\n", "hit at 512", hit, "", "", hit_ms_goal,
                hit < hit_ms_goal ? "" : "  MISSED");

    // The same photo from a loopback FTP server: a miss fetches it and writes the copies, then
    // each hit asks the server what the file is before its copy serves.
    osb::test::ftp_server server(false);
    if (server.port() == 0) return stop("the pyftpdlib server did not start");
    std::error_code copied;
    std::filesystem::copy_file(photo, server.disk("IMG_0001.JPG"), copied);
    if (copied) return stop("could not put the photo on the server");
    const osb::open_option remote("ftp://" + server.server() + "/IMG_0001.JPG", server.user(),
                                  server.password());
    osb::clear_cache_folder();
    if (!import_once(remote, 0)) return stop("the FTP miss delivered nothing");
    std::vector<double> remote_hits, checks;
    for (int i = 0; i <= runs * 5; ++i) {
        auto start = clock_type::now();
        if (!import_once(remote, 512)) return stop("the FTP cache hit delivered nothing");
        const double hit_ms = milliseconds_since(start);
        start = clock_type::now();
        if (!osb::ask_remote_source(remote).identity)
            return stop("the server did not say the size");
        const double check_ms = milliseconds_since(start);
        if (i == 0) continue;
        remote_hits.push_back(hit_ms);
        checks.push_back(check_ms);
    }
    std::printf("%-28s %10.2f\n", "ftp hit at 512 (checked)", median(remote_hits));
    std::printf("%-28s %10.2f\n", "  its SIZE+MDTM round trip", median(checks));
    std::printf(
        "\nimport: median in-process time of one synchronous import (mode 1, RGBA), the cache\n"
        "cleared before each miss; vips: median summed wall time of `vipsthumbnail FILE -s\n"
        "100000xSIZE -o out.jpg[Q=80]` for each size the miss writes, run alternately with it.\n"
        "ftp hit: the same import of the photo on a loopback pyftpdlib server, its copies "
        "written;\n"
        "the round trip: the server asked for the file's size and time alone.\n");
    return all_met ? 0 : 1;
}
