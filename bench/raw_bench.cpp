// Speed of camera raw reading on generated DNGs: the embedded-thumbnail road
// (size 128) and the half-size decode beside LibRaw's own `dcraw_emu -h` on
// the same file with the same settings. Timed as whole processes (start, read,
// decode, exit): the decoder run alone (what dcraw_emu does), and the whole
// read (the decode, automatic levels and the turn upright); ours also
// in-process, split into the decoder run and the automatic levels.
//
//   raw_bench [--runs N] [--before-server PATH] [--idle-rows]
//                                   (a release build: cmake --build build/release
//                                    --target raw_bench; needs dcraw_emu of libraw-bin;
//                                    5 runs, 3 for the idle rows unless told; the main before's
//                                    program at /tmp/kv-base-build/app/kestrelview-server unless
//                                    told, its rows skipped when it is not there;
//                                    --idle-rows: the memory at rest and the idle rows alone;
//                                    --worker-rows: the rows through the raw workers alone;
//                                    --job-rows: raw jobs one after another alone)
//   raw_bench --once PATH FAST      one read, for the process timing
//   raw_bench --decode PATH         one decoder run with the system's decode list
//   raw_bench --write PATH          writes the large DNG, for profilers
//   raw_bench --write-empty PATH    writes the DNG that declares 100 MP and holds nothing
//
// A last row times the decode of a DNG of about 13 kB that declares a 12288 x 8192 raw in
// tiles that lie past its end (it decodes black): what a file that holds nothing costs,
// beside dcraw_emu on the same file.
//
// Then the road through the raw workers (imaging/raw/raw_workers.h) beside the in-process
// one, both warm in this process: the thumbnail (size 128; target: at most 1 ms more) and the
// screen image (size 1024: the decode, levels and turn; target: at most 1.10x); and, for each
// crafted file that takes LibRaw down, the time to its answer (an empty one) and to the good
// thumbnail asked right after it. Every other row runs LibRaw in process, as it is timed
// against dcraw_emu. Last, the resident memory of the server program and its workers at rest
// 60 s after six screen images of the large DNG (raw_memory_at_rest.h; target: at most 48 MiB),
// and the screen image of a 24 MP JPEG asked of the server program after 5 s idle and back to
// back, beside the program of the main before (idle_answer_cost.h; target: at most 1.05x).
//
// dcraw_emu gets the settings of our decode: -h alone would average the two
// greens, where ours keeps four colours (-f) as the command-line decoder's -h
// did, and -c 0 keeps the maximum where the decoder keeps it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "bench/idle_answer_cost.h"
#include "bench/raw_job_rows.h"
#include "bench/raw_memory_at_rest.h"
#include "imaging/raw/dng_fixtures.h"
#include "imaging/raw/hostile_raw_fixtures.h"
#include "imaging/raw/raw_arguments.h"
#include "imaging/raw/raw_auto_levels.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_workers.h"

namespace {

using namespace bench;

// The largest generated raw: 6000 x 4000, portrait, a small JPEG preview.
std::vector<std::uint8_t> large_dng() {
    pix::test::dng_layout layout = pix::test::camera_sized_layout();
    layout.orientation = 6;
    return pix::test::make_dng(layout);
}

// A DNG that declares a 100-megapixel raw in lossless JPEG tiles past its end.
std::vector<std::uint8_t> empty_dng() {
    pix::test::dng_layout layout;
    layout.width = 12288;
    layout.height = 8192;
    layout.tile_size = 256;
    return pix::test::make_dng(layout);
}

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<std::string> dcraw_emu_command(const std::string& path) {
    return {"dcraw_emu", "-v", "-T",    "-6", "-o", "1",  "-q", "2",  "-t", "0",
            "-w",        "-p", "embed", "-h", "-f", "-c", "0",  "-Z", "-",  path};
}

int read_once(const std::string& path, int fast) {
    pix::read_image_options options;
    options.fast = fast;
    options.size = fast == 1 ? 128 : 1024;
    return pix::raw_read_image(path, options) ? 0 : 1;
}

int decode_once(const std::string& path) {
    pix::bitmap image;
    pix::raw_decoder decoder;
    decoder.destination = &image;
    const auto arguments = pix::raw_decode_arguments(path);
    return decoder.main(static_cast<int>(arguments.size()), arguments.data()) == 0 && !image.empty()
               ? 0
               : 1;
}

}  // namespace

// One read through raw_read_image, timed; `ok` says whether it gave a picture.
double timed_read(const std::string& path, int fast, bool& ok) {
    const auto start = clock_type::now();
    pix::read_image_options options;
    options.fast = fast;
    options.size = fast == 1 ? 128 : 1024;
    options.wanted_pixel_type = pix::pixel_rgb8;
    ok = pix::raw_read_image(path, options);
    return milliseconds_since(start);
}

// The workers' road beside the in-process one, and the crafted files' cost.
int bench_workers(const pix::test::temp_folder& folder, const std::string& path, int runs) {
    std::vector<double> thumb_here, thumb_apart, screen_here, screen_apart;
    bool ok = true;
    for (int i = 0; i <= runs; ++i) {
        bool a = false, b = false, c = false, d = false;
        (void)pix::set_raw_decoding(pix::raw_decoding::in_process);
        const double th = timed_read(path, 1, a);
        const double sh = timed_read(path, 0, b);
        (void)pix::set_raw_decoding(pix::raw_decoding::in_workers);
        const double ta = timed_read(path, 1, c);
        const double sa = timed_read(path, 0, d);
        ok = ok && a && b && c && d;
        if (i == 0) continue;  // the first round warms up (and starts the worker)
        thumb_here.push_back(th);
        thumb_apart.push_back(ta);
        screen_here.push_back(sh);
        screen_apart.push_back(sa);
    }
    if (!ok) return stop("a read through the workers failed");
    std::printf("\nthrough the raw workers, beside LibRaw in this process (warm)\n");
    std::printf("thumbnail, size 128, in process           %8.2f ms\n", median(thumb_here));
    std::printf("thumbnail, size 128, in a worker          %8.2f ms (%+.2f ms)\n",
                median(thumb_apart), median(thumb_apart) - median(thumb_here));
    std::printf("screen image, size 1024, in process       %8.2f ms\n", median(screen_here));
    std::printf("screen image, size 1024, in a worker      %8.2f ms (%.3fx)\n",
                median(screen_apart), median(screen_apart) / median(screen_here));

    // A fresh worker every so many jobs (raw_job_bounds::jobs_per_worker) beside one worker
    // for all: 256 thumbnails of the large DNG, and the identifications of 256 small DNGs (a
    // listing's road), the two settings in turn.
    constexpr int many = 256;
    const std::vector<std::uint8_t> small = pix::test::make_dng({});
    std::vector<std::string> small_paths;
    for (int f = 0; f < many; ++f)
        small_paths.push_back(folder.write("small-" + std::to_string(f) + ".dng", small));
    std::vector<double> thumbs[2], facts[2];
    for (int i = 0; i < runs; ++i) {
        for (int bounded = 0; bounded < 2; ++bounded) {
            pix::raw_job_bounds bounds;
            if (bounded == 0) bounds.jobs_per_worker = ~0u;
            const pix::raw_job_bounds before = pix::set_raw_job_bounds(bounds);
            const auto start = clock_type::now();
            for (int t = 0; t < many; ++t) {
                bool good = false;
                (void)timed_read(path, 1, good);
                ok = ok && good;
            }
            thumbs[bounded].push_back(milliseconds_since(start) / many);
            const auto listing = clock_type::now();
            for (const std::string& small_path : small_paths) {
                pix::image_info info;
                ok = pix::raw_read_image_info(small_path, info) && ok;
            }
            facts[bounded].push_back(milliseconds_since(listing) / many);
            (void)pix::set_raw_job_bounds(before);
            // The facts are kept per file: new files for the next round.
            for (std::string& small_path : small_paths) {
                const std::string renamed = small_path + "x";
                std::filesystem::rename(small_path, renamed);
                small_path = renamed;
                std::ofstream(small_path, std::ios::app) << 'x';
            }
        }
    }
    if (!ok) return stop("a read through the workers failed");
    const pix::raw_job_bounds defaults;
    std::printf("\na fresh worker every %u jobs beside one worker for all (%d jobs each)\n",
                defaults.jobs_per_worker, many);
    std::printf("thumbnail, size 128, one worker            %8.3f ms\n", median(thumbs[0]));
    std::printf("thumbnail, size 128, bounded               %8.3f ms (%+.3f ms)\n",
                median(thumbs[1]), median(thumbs[1]) - median(thumbs[0]));
    std::printf("facts of a small DNG, one worker           %8.3f ms\n", median(facts[0]));
    std::printf("facts of a small DNG, bounded              %8.3f ms (%+.3f ms)\n",
                median(facts[1]), median(facts[1]) - median(facts[0]));

    if (!bench::raw_job_rows::report(folder, path, runs)) return stop("a raw job failed");

    struct crafted {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int fast;
    };
    const crafted files[] = {
        {"nested.dng", pix::test::make_nested_riff(100000), 1},
        {"chain.nef", pix::test::make_pkts_chain(40), 1},
        {"no-blue-curve.dng", pix::test::make_dng_without_blue_curve(), 0},
        {"cut.raf", pix::test::make_cut_compressed_fuji(), 0},
        {"table.pef", pix::test::make_pentax_without_table(), 0},
    };
    std::printf("\ncrafted files through the workers (first call; then the good thumbnail)\n");
    for (const crafted& file : files) {
        std::vector<double> answer, next;
        bool gave = false;
        for (int i = 0; i < runs; ++i) {
            // A new name each time: a file that ended a worker is not tried again.
            const std::string crafted_path =
                folder.write(std::to_string(i) + "-" + file.name, file.bytes);
            answer.push_back(timed_read(crafted_path, file.fast, gave));
            bool good = false;
            next.push_back(timed_read(path, 1, good));
            if (!good) return stop("the good thumbnail after a crafted file failed");
        }
        std::printf("%-18s answer %8.2f ms (%s), next good thumbnail %6.2f ms\n", file.name,
                    median(answer), gave ? "a picture" : "no picture", median(next));
    }
    (void)pix::set_raw_decoding(pix::raw_decoding::in_process);
    return 0;
}

int main(int argc, char** argv) {
    // LibRaw runs in this process unless a row says otherwise.
    (void)pix::set_raw_decoding(pix::raw_decoding::in_process);
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return read_once(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) return decode_once(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return write_file(argv[2], large_dng()) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--write-empty") == 0)
        return write_file(argv[2], empty_dng()) ? 0 : 1;
    // The flags left out, the rest are NAME VALUE pairs.
    bool idle_rows = false;
    bool worker_rows = false;
    bool job_rows = false;
    std::vector<char*> options;
    for (int i = 0; i < argc; ++i) {
        const bool idle = i > 0 && std::strcmp(argv[i], "--idle-rows") == 0;
        const bool workers = i > 0 && std::strcmp(argv[i], "--worker-rows") == 0;
        const bool jobs = i > 0 && std::strcmp(argv[i], "--job-rows") == 0;
        idle_rows = idle_rows || idle;
        worker_rows = worker_rows || workers;
        job_rows = job_rows || jobs;
        if (!idle && !workers && !jobs) options.push_back(argv[i]);
    }
    const int option_count = static_cast<int>(options.size());
    const int runs = count_option(option_count, options.data(), "--runs", 5);
    const int idle_runs = count_option(option_count, options.data(), "--runs", 3);
    std::error_code error;
    // Absolute: the programs start in homes of their own.
    const std::string before_program =
        std::filesystem::absolute(text_option(option_count, options.data(), "--before-server",
                                              "/tmp/kv-base-build/app/kestrelview-server"),
                                  error)
            .string();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The server program beside this one's folder: <build>/app/kestrelview-server.
    const std::string program =
        (std::filesystem::path(self).parent_path().parent_path() / "app" / "kestrelview-server")
            .string();

    pix::test::temp_folder folder;
    const std::string path = folder.write("large.dng", large_dng());
    if (idle_rows) {
        bench::memory_at_rest::report(program, path);
        bench::idle_answer_cost::report(program, before_program, idle_runs);
        return 0;
    }
    if (worker_rows) return bench_workers(folder, path, runs);
    if (job_rows) return bench::raw_job_rows::report(folder, path, runs) ? 0 : 1;
    std::printf(
        "large.dng: 6000 x 4000 CFA, 16-bit, %.1f MB, 160 x 120 JPEG thumbnail; %d runs\n\n",
        std::filesystem::file_size(path) / 1e6, runs);

    std::vector<double> thumb, decode, levels, ours_process, ours_decode_process, dcraw_process,
        ours_cpu, ours_decode_cpu, dcraw_cpu;
    for (int i = 0; i <= runs; ++i) {  // the first round warms up
        auto start = clock_type::now();
        pix::read_image_options options;
        options.fast = 1;
        options.size = 128;
        // The bench times the read; a failed read shows as an empty result in the figures.
        (void)pix::raw_read_image(path, options);
        const double t = milliseconds_since(start);

        start = clock_type::now();
        pix::bitmap image;
        unsigned orientation = 1;
        {
            pix::raw_decoder decoder;
            decoder.orientation = &orientation;
            decoder.destination = &image;
            const auto arguments = pix::raw_decode_arguments(path);
            decoder.main(static_cast<int>(arguments.size()), arguments.data());
        }
        const double d = milliseconds_since(start);
        start = clock_type::now();
        pix::apply_raw_auto_levels(image);
        const double l = milliseconds_since(start);

        const child_cost ours = run_child({self, "--once", path, "0"});
        const child_cost ours_decode = run_child({self, "--decode", path});
        const child_cost theirs = run_child(dcraw_emu_command(path));
        if (!ours.ok || !ours_decode.ok || !theirs.ok)
            return stop("a decode failed (is libraw-bin installed?)");
        if (i == 0) continue;
        thumb.push_back(t);
        decode.push_back(d);
        levels.push_back(l);
        ours_process.push_back(ours.ms);
        ours_decode_process.push_back(ours_decode.ms);
        ours_decode_cpu.push_back(ours_decode.cpu_ms);
        dcraw_process.push_back(theirs.ms);
        ours_cpu.push_back(ours.cpu_ms);
        dcraw_cpu.push_back(theirs.cpu_ms);
    }
    std::printf("thumbnail, size 128 (in-process)          %8.2f ms median\n", median(thumb));
    std::printf("half-size decoder run (in-process)        %8.2f ms\n", median(decode));
    std::printf("  automatic levels (in-process)           %8.2f ms\n", median(levels));
    std::printf("dcraw_emu -h -f -c 0 ... -Z -, process    %8.2f ms (cpu %.2f ms)\n",
                median(dcraw_process), median(dcraw_cpu));
    std::printf("half-size decoder run, process            %8.2f ms (cpu %.2f ms)\n",
                median(ours_decode_process), median(ours_decode_cpu));
    std::printf("  ratio to dcraw_emu                      %8.3fx\n",
                median(ours_decode_process) / median(dcraw_process));
    std::printf("whole read (decode, levels, turn), process %7.2f ms (cpu %.2f ms)\n",
                median(ours_process), median(ours_cpu));
    std::printf("  ratio to dcraw_emu                      %8.3fx\n",
                median(ours_process) / median(dcraw_process));

    // The file that declares 100 MP and holds nothing.
    const std::string empty = folder.write("empty.dng", empty_dng());
    std::vector<double> empty_ours, empty_ours_cpu, empty_dcraw, empty_dcraw_cpu;
    for (int i = 0; i <= runs; ++i) {
        const child_cost ours = run_child({self, "--decode", empty});
        const child_cost theirs = run_child(dcraw_emu_command(empty));
        if (!ours.ok || !theirs.ok) return stop("a decode of the empty file failed");
        if (i == 0) continue;
        empty_ours.push_back(ours.ms);
        empty_ours_cpu.push_back(ours.cpu_ms);
        empty_dcraw.push_back(theirs.ms);
        empty_dcraw_cpu.push_back(theirs.cpu_ms);
    }
    std::printf("\nempty.dng: 12288 x 8192 declared in tiles past its end, %.1f kB\n",
                std::filesystem::file_size(empty) / 1e3);
    std::printf("dcraw_emu -h -f -c 0 ... -Z -, process    %8.2f ms (cpu %.2f ms)\n",
                median(empty_dcraw), median(empty_dcraw_cpu));
    std::printf("half-size decoder run, process            %8.2f ms (cpu %.2f ms)\n",
                median(empty_ours), median(empty_ours_cpu));
    std::printf("  ratio to dcraw_emu                      %8.3fx\n",
                median(empty_ours) / median(empty_dcraw));
    const int workers = bench_workers(folder, path, runs);
    if (workers != 0) return workers;
    bench::memory_at_rest::report(program, path);
    bench::idle_answer_cost::report(program, before_program, idle_runs);
    return 0;
}
