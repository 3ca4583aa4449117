// Speed of the metadata writer's most frequent job, writing a rating, beside exiv2: the same
// generated 24-megapixel camera-like JPEGs (made by image_road_bench --generate, with an Exif
// thumbnail) are copied into two sets; meta::write_xmp_metadata rates every file of one set
// in this process (each call starting the XMP toolkit, as a server request does), and one
// exiv2 invocation, -M"set Xmp.xmp.Rating 3", rates the other. Prints the medians and their
// ratio. Our writer flushes each new file to the disk before it takes the photo's place;
// exiv2 does not.
//
//   ./scripts/bench-metadata.sh [--files N] [--runs N]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "metadata/tag.h"
#include "metadata/write_metadata.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

std::vector<std::string> fresh_copies(const fs::path& master, const fs::path& dir, int files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const fs::path p = dir / ("photo-" + std::to_string(i) + ".jpg");
        fs::copy_file(master, p);
        paths.push_back(p.string());
    }
    ::sync();  // the copies' own write-back does not land in the timed part
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = count_option(argc, argv, "--files", 100);
    const int runs = count_option(argc, argv, "--runs", 5);
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path generator = self.parent_path() / "image_road_bench";
    const scratch_folder scratch("write-bench");
    if (scratch.path().empty()) return 1;
    const fs::path& dir = scratch.path();
    std::printf("Generating a 6000 x 4000 JPEG with an Exif thumbnail...\n");
    if (!run_child({generator.string(), "--generate", dir.string()}).ok)
        return stop("could not run image_road_bench --generate (build it too)");
    const fs::path master = dir / "exif.jpg";
    std::printf("%d files of %.1f MB, %d runs\n\n", files, fs::file_size(master) / 1e6, runs);

    meta::tag_list rating;
    meta::add_tag(rating, "", "xmp", "xmp:Rating", "3", "", 1, 1);
    std::vector<double> ours, exiv2;
    for (int r = 0; r < runs; ++r) {
        // Alternate which one goes first, so that neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool our_turn = (turn == 0) == (r % 2 == 0);
            const auto paths = fresh_copies(master, dir / "set", files);
            const auto start = clock_type::now();
            if (our_turn) {
                bool ok = true;
                for (const auto& p : paths) ok = meta::write_xmp_metadata(p, rating) && ok;
                if (!ok) return stop("the writer failed");
                ours.push_back(milliseconds_since(start));
            } else {
                std::vector<std::string> args = {"exiv2", "-M", "set Xmp.xmp.Rating 3"};
                args.insert(args.end(), paths.begin(), paths.end());
                if (!run_child(args).ok) return stop("exiv2 failed");
                exiv2.push_back(milliseconds_since(start));
            }
        }
    }

    const double a = median(ours), b = median(exiv2);
    std::printf("%-34s %10.1f ms  (%.2f ms a file)\n", "meta::write_xmp_metadata", a, a / files);
    std::printf("%-34s %10.1f ms  (%.2f ms a file)\n", "exiv2 -M\"set Xmp.xmp.Rating 3\"", b,
                b / files);
    std::printf("ratio ours / exiv2: %.2fx (target at most 1.0x)\n", a / b);
    return 0;
}
