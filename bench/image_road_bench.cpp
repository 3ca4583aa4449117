// Speed of the photo server's image road (read at the DCT scale or from the
// Exif thumbnail, bring to RGB, scale when taller than twice the size, encode
// at quality 80) on generated 24-megapixel JPEGs, beside vipsthumbnail on the
// same files in the same run. Prints medians, their ratio and peak memory.
//
//   image_road_bench [--runs N]          the whole table
//   image_road_bench --once PATH SIZE    one road, for the peak-memory child
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/convert.h"
#include "imaging/image_file.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/resample.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
using bytes = std::vector<std::uint8_t>;

// The road of the server's image answers, as the data source runs it.
void image_road(const std::string& path, int size, pix::data& answer) {
    pix::read_image_options options;
    options.fast = 1;
    options.size = size;
    options.wanted_pixel_type = static_cast<int>(pix::pixel_rgb8);
    pix::read_image(path, options, false);
    if (size > 512 && options.result.width() < 768) {
        options.fast = 0;
        pix::read_image(path, options, false);
    }
    pix::bitmap rgb;
    if (!pix::convert_bitmap(std::move(options.result), pix::pixel_rgb8, rgb)) return;
    if (rgb.height() > 2 * size) {
        float factor = static_cast<float>(rgb.height()) / static_cast<float>(size);
        int width = static_cast<int>(static_cast<float>(rgb.width()) / factor);
        pix::bitmap scaled;
        if (!scaled.layout(pix::pixel_rgb8, width, size)) return;
        pix::resample_bilinear(rgb, 0, 0, rgb.width(), rgb.height(), scaled, 0, 0, width, size);
        rgb = std::move(scaled);
    }
    pix::write_image_options settings;
    settings.quality = 80.0f;
    settings.density = 72;
    pix::encode_jpeg_memory(rgb, settings, answer);
}

// A photo-like 6000 x 4000 image: smooth light, a few shapes and sensor-like
// noise, so that it compresses about as a camera JPEG does.
pix::bitmap make_photo(int width, int height) {
    pix::bitmap image;
    image.layout(pix::pixel_rgb8, width, height);
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            int noise = static_cast<int>(state & 7) - 4;
            int band = ((x / 97) ^ (y / 61)) & 3;
            int r = 60 + x * 120 / width + band * 18 + noise;
            int g = 80 + y * 100 / height + ((x * y) >> 14 & 31) + noise;
            int b = 150 - x * 80 / width + band * 9 + noise;
            row[3 * x] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        }
    }
    return image;
}

bytes encode(const pix::bitmap& image, float quality) {
    pix::write_image_options options;
    options.quality = quality;
    pix::data out;
    pix::encode_jpeg_memory(image, options, out);
    return bytes(out.bytes(), out.bytes() + out.length());
}

void put16(bytes& b, unsigned v) {
    b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void put32(bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The JPEG with an Exif APP1 after its JFIF segment, as cameras write it:
// IFD0 with the orientation, IFD1 with the thumbnail's offset and length.
bytes with_exif_thumbnail(const bytes& jpeg, const bytes& thumbnail) {
    bytes tiff{'I', 'I'};
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 1);  // IFD0: orientation 1
    put16(tiff, 274);
    put16(tiff, 3);
    put32(tiff, 1);
    put32(tiff, 1);
    put32(tiff, 26);  // IFD1 follows
    put16(tiff, 2);
    put16(tiff, 513);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, 26 + 2 + 24 + 4);
    put16(tiff, 514);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, static_cast<std::uint32_t>(thumbnail.size()));
    put32(tiff, 0);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    std::size_t length = 2 + 6 + tiff.size();
    bytes segment{0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f',
                  0,    0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    std::size_t after_app0 = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
    bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_app0));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_app0), jpeg.end());
    return out;
}

void write_file(const std::string& path, const bytes& content) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Runs a program and waits for it; its wall time (ms) and peak resident set (KiB).
struct child_cost {
    double ms = 0;
    long peak_kib = 0;
    bool ok = false;
};

child_cost run_child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    child_cost cost;
    auto start = clock_type::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            cost.ms = milliseconds_since(start);
            cost.peak_kib = usage.ru_maxrss;
            cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return cost;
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

// Writes plain.jpg and exif.jpg into the folder.
int generate(const std::filesystem::path& dir) {
    pix::bitmap photo = make_photo(6000, 4000);
    bytes plain = encode(photo, 95.0f);
    pix::bitmap small;
    if (plain.empty() || !small.layout(pix::pixel_rgb8, 160, 120)) return 1;
    pix::resample_bilinear(photo, 0, 0, 6000, 4000, small, 0, 0, 160, 120);
    bytes thumbnail = encode(small, 90.0f);
    write_file((dir / "plain.jpg").string(), plain);
    write_file((dir / "exif.jpg").string(), with_exif_thumbnail(plain, thumbnail));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return run_once(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
    int runs = 15;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    std::string self = std::filesystem::canonical("/proc/self/exe").string();

    std::string pattern = (std::filesystem::temp_directory_path() / "road-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::path dir = pattern;
    auto fail = [&](const char* message) {
        std::fprintf(stderr, "%s\n", message);
        std::filesystem::remove_all(dir);
        return 1;
    };

    // The photos are made by a child process: a child's peak memory counts the
    // memory of the process it was started from, so this one stays small until
    // every peak has been measured.
    std::printf("Generating 6000 x 4000 baseline JPEGs (quality 95, 4:2:0)...\n");
    if (!run_child({self, "--generate", dir.string()}).ok)
        return fail("could not generate the photos");
    std::string plain_path = (dir / "plain.jpg").string();
    std::string exif_path = (dir / "exif.jpg").string();
    std::string vips_target = (dir / "vips-out.jpg").string() + "[Q=80]";
    std::printf(
        "plain.jpg %.1f MB, exif.jpg %.1f MB (with a 160 x 120 Exif thumbnail); %d runs each\n\n",
        std::filesystem::file_size(plain_path) / 1e6, std::filesystem::file_size(exif_path) / 1e6,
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
        if (!vips.ok) return fail("vipsthumbnail failed (is libvips-tools installed?)");
        if (!ours.ok) return fail("the road gave no answer");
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

    std::printf("%-15s %5s  %9s  %9s  %7s  %9s  %9s  %9s\n", "file", "size", "road ms", "vips ms",
                "ratio", "road KiB", "vips KiB", "answer");
    for (const case_result& r : results) {
        std::printf("%-15s %5d  %9.2f  %9.2f  %6.3fx  %9ld  %9ld  %8zuB\n", r.name.c_str(), r.size,
                    r.road_ms, r.vips_ms, r.road_ms / r.vips_ms, r.road_kib, r.vips_kib,
                    r.answer_bytes);
    }
    std::printf(
        "\nroad: median in-process time of the server's road; vips: median wall time of\n"
        "`vipsthumbnail FILE -s SIZE -o out.jpg[Q=80]`, run alternately with the road;\n"
        "KiB: peak resident set of one process running the road once (this program\n"
        "with --once) or of one vipsthumbnail run.\n");
    std::filesystem::remove_all(dir);
    return 0;
}
