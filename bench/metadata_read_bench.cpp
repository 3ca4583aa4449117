// Speed of the metadata reader beside exiv2: one camera-like JPEG (a 3000 x 2000 photo with
// an Exif thumbnail, camera Exif and GPS tags, IPTC and XMP written by exiftool) is copied
// into N files; meta::read_metadata reads every file in this process (each file inside its
// own start and end of the XMP toolkit, and again inside one start for all files, as a listing
// request and exiv2's one process do; since the reader keeps the toolkit started for the
// process from its first use, the later starts only nest), and one
// exiv2 invocation, exiv2 -pa, prints every tag of the same files. Both write their output to
// /dev/null. Prints the medians and their ratios.
//
//   ./scripts/bench-metadata-read.sh [--files N] [--runs N]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "bench/camera_tags.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/tag.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// Sends this process's standard output (the reader's diagnostics) to /dev/null while it lives.
class stdout_to_null {
  public:
    stdout_to_null() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        null_ = ::open("/dev/null", O_WRONLY);
        ::dup2(null_, STDOUT_FILENO);
    }
    ~stdout_to_null() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(null_);
    }
    stdout_to_null(const stdout_to_null&) = delete;
    stdout_to_null& operator=(const stdout_to_null&) = delete;

  private:
    int saved_ = -1;
    int null_ = -1;
};

// A bench without the toolkit would time nothing worth reporting.
void start_toolkit() {
    if (!meta::xmp_initialize()) throw std::runtime_error("the XMP toolkit did not start");
}

}  // namespace

int main(int argc, char** argv) {
    const int files = count_option(argc, argv, "--files", 1000);
    const int runs = count_option(argc, argv, "--runs", 3);
    const scratch_folder scratch("read-bench");
    if (scratch.path().empty()) return 1;
    const fs::path& dir = scratch.path();

    std::printf("Generating a 3000 x 2000 JPEG with camera Exif, GPS, IPTC and XMP...\n");
    if (!run_child({"exiv2", "--version"}).ok) return stop("exiv2 is not installed");
    std::string error;
    const std::vector<std::string> paths = write_camera_set(dir, files, error);
    if (!error.empty()) return stop(error.c_str());
    const fs::path master = dir / "master.jpg";
    std::size_t tag_count = 0;
    {
        start_toolkit();
        meta::tag_list tags;
        {
            const stdout_to_null quiet;
            meta::read_metadata(paths.front(), tags);
        }
        meta::xmp_terminate();
        tag_count = tags.size();
    }
    std::printf("%d files of %.2f MB, %zu tags each, %d runs\n\n", files,
                static_cast<double>(fs::file_size(master)) / 1e6, tag_count, runs);
    std::fflush(stdout);

    // Our reads, with the reader's diagnostics (standard output) sent to /dev/null as exiv2's
    // listing is; the toolkit started once for all files, or once for each file.
    auto read_all = [&](bool start_per_file) {
        const stdout_to_null quiet;
        std::size_t total = 0;
        const auto start = clock_type::now();
        if (!start_per_file) start_toolkit();
        for (const auto& p : paths) {
            if (start_per_file) start_toolkit();
            meta::tag_list tags;
            meta::read_metadata(p, tags);
            total += tags.size();
            if (start_per_file) meta::xmp_terminate();
        }
        if (!start_per_file) meta::xmp_terminate();
        std::fflush(stdout);
        const double ms = milliseconds_since(start);
        return total == tag_count * paths.size() ? ms : -1.0;
    };
    std::vector<double> once, per_file, exiv2;
    for (int r = 0; r < runs; ++r) {
        // Alternate which one goes first, so that neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (r % 2 == 0)) {
                once.push_back(read_all(false));
                per_file.push_back(read_all(true));
                if (once.back() < 0 || per_file.back() < 0) return stop("a read gave other tags");
            } else {
                std::vector<std::string> args = {"exiv2", "-pa"};
                args.insert(args.end(), paths.begin(), paths.end());
                const auto start = clock_type::now();
                // exiv2 ends with a status other than 0 when a file lacks some block.
                const bool ran = run_child(args, exit_status::any).ok;
                exiv2.push_back(milliseconds_since(start));
                if (!ran) return stop("exiv2 failed");
            }
        }
    }

    const double a = median(once), c = median(per_file), b = median(exiv2);
    std::printf("%-50s %9.1f ms  (%.3f ms a file)\n", "meta::read_metadata, one toolkit start", a,
                a / files);
    std::printf("%-50s %9.1f ms  (%.3f ms a file)\n", "meta::read_metadata, a toolkit start a file",
                c, c / files);
    std::printf("%-50s %9.1f ms  (%.3f ms a file)\n", "exiv2 -pa (one process)", b, b / files);
    std::printf(
        "ratio ours / exiv2: %.2fx with one start, %.2fx with a start a file "
        "(target at most 0.4x)\n",
        a / b, c / b);
    return 0;
}
