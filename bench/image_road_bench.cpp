// Speed of the photo server's image road (read at the DCT scale or from the
// Exif thumbnail, bring to RGB, scale when taller than twice the size, encode
// at quality 80) on generated 24-megapixel JPEGs (one of them CMYK) and a
// 16000 x 16000 PNG, beside vipsthumbnail on the same files in the same run.
// Prints medians, their ratio, peak memory and its ratio.
//
//   image_road_bench [--runs N]          the whole table
//   image_road_bench --once PATH SIZE    one road, for the peak-memory child
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_large.h"
#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "server/source/image_answer.h"

namespace {

using namespace bench;

// The road of the server's image answers.
void image_road(const std::string& path, int size, pix::data& answer) {
    osb::make_jpeg_answer(size, path, answer);
}

struct case_result {
    std::string name;
    int size;
    double road_ms, vips_ms;
    long road_kib, vips_kib;
    std::size_t answer_bytes;
};

int run_once(const std::string& path, int size) {
    pix::data answer;
    image_road(path, size, answer);
    return answer.length() > 0 ? 0 : 1;
}

}  // namespace

// Writes plain.jpg, exif.jpg, cmyk.jpg and huge.png into the folder.
int generate(const std::filesystem::path& dir) {
    pix::bitmap photo = make_photo(6000, 4000);
    bytes plain = encode(photo, 95.0f);
    bytes exif = camera_jpeg(photo, 95.0f);
    bytes cmyk = cmyk_jpeg(photo, 95);
    if (plain.empty() || exif.empty() || cmyk.empty()) return 1;
    write_file((dir / "plain.jpg").string(), plain);
    write_file((dir / "exif.jpg").string(), exif);
    write_file((dir / "cmyk.jpg").string(), cmyk);
    photo.release();
    return write_flat_png((dir / "huge.png").string(), 16000, 16000) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return run_once(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
    const int runs = count_option(argc, argv, "--runs", 15);
    std::string self = std::filesystem::canonical("/proc/self/exe").string();

    const scratch_folder scratch("road-bench");
    if (scratch.path().empty()) return 1;
    const std::filesystem::path& dir = scratch.path();

    // The photos are made by a child process: a child's peak memory counts the
    // memory of the process it was started from, so this one stays small until
    // every peak has been measured.
    std::printf(
        "Generating 6000 x 4000 baseline JPEGs (quality 95, 4:2:0; CMYK 4:4:4:4) and a 16000 x 16000 "
        "PNG...\n");
    if (!run_child({self, "--generate", dir.string()}).ok)
        return stop("could not generate the photos");
    std::string plain_path = (dir / "plain.jpg").string();
    std::string exif_path = (dir / "exif.jpg").string();
    std::string cmyk_path = (dir / "cmyk.jpg").string();
    std::string png_path = (dir / "huge.png").string();
    std::string vips_target = (dir / "vips-out.jpg").string() + "[Q=80]";
    std::printf(
        "plain.jpg %.1f MB, exif.jpg %.1f MB (with a 160 x 120 Exif thumbnail), cmyk.jpg %.1f MB\n"
        "(inverted CMYK with Adobe's marker), huge.png %.0f KB (16000 x 16000 RGB); %d runs each\n\n",
        std::filesystem::file_size(plain_path) / 1e6, std::filesystem::file_size(exif_path) / 1e6,
        std::filesystem::file_size(cmyk_path) / 1e6, std::filesystem::file_size(png_path) / 1e3,
        runs);

    struct bench_case {
        const char* name;
        const std::string* path;
        int size;
    };
    const bench_case cases[] = {
        {"exif thumbnail", &exif_path, 128},  {"exif thumbnail", &exif_path, 1024},
        {"exif thumbnail", &exif_path, 2560}, {"baseline", &plain_path, 128},
        {"baseline", &plain_path, 1024},      {"baseline", &plain_path, 2560},
        {"cmyk", &cmyk_path, 1024},           {"png 16000", &png_path, 128},
    };
    auto vips_args = [&](const bench_case& c) {
        return std::vector<std::string>{"vipsthumbnail",        *c.path, "-s",
                                        std::to_string(c.size), "-o",    vips_target};
    };

    std::vector<case_result> results;
    for (const bench_case& c : cases) {
        case_result r{c.name, c.size, 0, 0, 0, 0, 0};
        child_cost vips = run_child(vips_args(c));
        child_cost ours = run_child({self, "--once", *c.path, std::to_string(c.size)});
        if (!vips.ok) return stop("vipsthumbnail failed (is libvips-tools installed?)");
        if (!ours.ok) return stop("the road gave no answer");
        r.vips_kib = vips.peak_kib;
        r.road_kib = ours.peak_kib;
        results.push_back(r);
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const bench_case& c = cases[k];
        case_result& r = results[k];
        std::vector<double> road, vips;
        for (int i = 0; i < runs + 1; ++i) {  // the first run of each warms up
            pix::data answer;
            auto start = clock_type::now();
            image_road(*c.path, c.size, answer);
            if (i > 0) road.push_back(milliseconds_since(start));
            r.answer_bytes = answer.length();
            child_cost v = run_child(vips_args(c));
            if (i > 0) vips.push_back(v.ms);
        }
        r.road_ms = median(road);
        r.vips_ms = median(vips);
    }

    std::printf("%-15s %5s  %9s  %9s  %7s  %9s  %9s  %7s  %9s\n", "file", "size", "road ms",
                "vips ms", "ratio", "road KiB", "vips KiB", "mem", "answer");
    for (const case_result& r : results) {
        std::printf("%-15s %5d  %9.2f  %9.2f  %6.3fx  %9ld  %9ld  %6.3fx  %8zuB\n", r.name.c_str(),
                    r.size, r.road_ms, r.vips_ms, r.road_ms / r.vips_ms, r.road_kib, r.vips_kib,
                    static_cast<double>(r.road_kib) / static_cast<double>(r.vips_kib),
                    r.answer_bytes);
    }
    std::printf(
        "\nroad: median in-process time of the server's road; vips: median wall time of\n"
        "`vipsthumbnail FILE -s SIZE -o out.jpg[Q=80]`, run alternately with the road;\n"
        "KiB: peak resident set of one process running the road once (this program\n"
        "with --once) or of one vipsthumbnail run; mem: their ratio.\n");
    return 0;
}
