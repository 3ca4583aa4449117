// Speed of the metadata writer's most frequent job, writing a rating, beside exiv2: the same
// generated 24-megapixel camera-like JPEGs (made by image_road_bench --generate, with an Exif
// thumbnail) are copied into two sets; meta::write_xmp_metadata rates every file of one set
// in this process (the XMP toolkit started once, at the first call, as in the server), and one
// exiv2 invocation, -M"set Xmp.xmp.Rating 3", rates the other. The same is done for a
// 24-megapixel DNG (the raw tests' DNG builder, 16-bit samples, a JPEG preview) and a
// 24-megapixel RGB TIFF (vips from the JPEG), in fewer copies since they are larger. Prints
// the medians and their ratios. Our writer flushes each new file to the disk before it takes
// the photo's place; exiv2 does not.
//
//   ./scripts/bench-metadata.sh [--files N] [--raw-files N] [--runs N]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "imaging/raw/dng_fixtures.h"
#include "metadata/tag.h"
#include "metadata/writer/write_metadata.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

std::vector<std::string> fresh_copies(const fs::path& master, const fs::path& dir, int files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const fs::path p = dir / ("photo-" + std::to_string(i) + master.extension().string());
        fs::copy_file(master, p);
        paths.push_back(p.string());
    }
    ::sync();  // the copies' own write-back does not land in the timed part
    return paths;
}

// The raw tests' DNG at 6000 x 4000.
std::vector<std::uint8_t> large_dng() {
    return pix::test::make_dng(pix::test::camera_sized_layout());
}

struct medians {
    double ours = 0;
    double exiv2 = 0;
};

// Rates `files` copies of the master with each writer, `runs` times; false when one fails.
bool time_ratings(const fs::path& master, const fs::path& dir, int files, int runs, medians& out) {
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
                if (!ok) {
                    stop("the writer failed");
                    return false;
                }
                ours.push_back(milliseconds_since(start));
            } else {
                std::vector<std::string> args = {"exiv2", "-M", "set Xmp.xmp.Rating 3"};
                args.insert(args.end(), paths.begin(), paths.end());
                if (!run_child(args).ok) {
                    stop("exiv2 failed");
                    return false;
                }
                exiv2.push_back(milliseconds_since(start));
            }
        }
    }
    fs::remove_all(dir / "set");
    out = {median(ours), median(exiv2)};
    return true;
}

void report(const char* kind, const fs::path& master, int files, const medians& m) {
    std::printf("%s: %d files of %.1f MB\n", kind, files, fs::file_size(master) / 1e6);
    std::printf("  %-32s %10.1f ms  (%.2f ms a file)\n", "meta::write_xmp_metadata", m.ours,
                m.ours / files);
    std::printf("  %-32s %10.1f ms  (%.2f ms a file)\n", "exiv2 -M\"set Xmp.xmp.Rating 3\"",
                m.exiv2, m.exiv2 / files);
}

}  // namespace

int main(int argc, char** argv) {
    const int files = count_option(argc, argv, "--files", 100);
    const int raw_files = count_option(argc, argv, "--raw-files", 10);
    const int runs = count_option(argc, argv, "--runs", 5);
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path generator = self.parent_path() / "image_road_bench";
    const scratch_folder scratch("write-bench");
    if (scratch.path().empty()) return 1;
    const fs::path& dir = scratch.path();
    std::printf("Generating a 6000 x 4000 JPEG with an Exif thumbnail, a DNG and a TIFF...\n");
    if (!run_child({generator.string(), "--generate", dir.string()}).ok)
        return stop("could not run image_road_bench --generate (build it too)");
    const fs::path jpeg = dir / "exif.jpg";
    const fs::path dng = dir / "large.dng";
    const fs::path tiff = dir / "large.tif";
    {
        const std::vector<std::uint8_t> bytes = large_dng();
        std::FILE* f = std::fopen(dng.c_str(), "wb");
        const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f) std::fclose(f);
        if (!ok) return stop("could not write the DNG");
    }
    if (!run_child({"vips", "copy", jpeg.string(), tiff.string()}).ok)
        return stop("could not make the TIFF (is libvips-tools installed?)");
    std::printf("%d runs\n\n", runs);

    medians j, d, t;
    if (!time_ratings(jpeg, dir, files, runs, j) || !time_ratings(dng, dir, raw_files, runs, d) ||
        !time_ratings(tiff, dir, raw_files, runs, t))
        return 1;
    report("JPEG", jpeg, files, j);
    report("DNG", dng, raw_files, d);
    report("TIFF", tiff, raw_files, t);
    std::printf("\nratio ours / exiv2: JPEG %.2fx (target at most 1.0x), DNG %.2fx, TIFF %.2fx\n",
                j.ours / j.exiv2, d.ours / d.exiv2, t.ours / t.exiv2);
    return 0;
}
