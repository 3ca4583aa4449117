// Speed and memory of the GPX track reader on a generated track of 1.3 million points (about
// 200 MB) beside `xmllint --stream --noout` on the same file: medians of whole processes
// (start, read, exit), their ratio, and each one's peak resident memory beside the file size.
// Then files of a few points around one huge token, a 64 MB comment and a 64 MB attribute
// value, beside `xmllint --noout --huge` (--stream refuses such tokens or crawls on them).
//
//   gpx_bench [--runs N] [--points N] [--token-mb N]
//                                       (a release build: cmake --build build/release
//                                        --target gpx_bench; needs xmllint of libxml2-utils)
//   gpx_bench --once PATH [N]            one read with read_gpx_track, for the process timing
//                                        (exit status 0 when it found points, N of them if given)
//   gpx_bench --write PATH [--points N]  writes the track, for profilers
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "foundation/gpx_builder.h"
#include "foundation/gpx_track.h"

namespace {

using namespace bench;

constexpr std::int64_t start_time = 1714557600;  // 2024-05-01T10:00:00Z

int read_once(const std::string& path, long long expected) {
    std::vector<osb::track_point> points;
    osb::read_gpx_track(path, points);
    std::printf("%zu points\n", points.size());
    if (expected >= 0) return points.size() == static_cast<std::size_t>(expected) ? 0 : 1;
    return points.empty() ? 1 : 0;
}

bool write_track(const std::string& path, int points) {
    std::ofstream file(path, std::ios::binary);
    osb::test::write_gpx_walk(file, static_cast<std::uint64_t>(points), start_time, true);
    return static_cast<bool>(file);
}

// A file of two points around one token of `bytes` letters.
struct token_file {
    const char* label;
    const char* name;
    const char* open;
    const char* close;
};

bool write_token_file(const std::string& path, const token_file& t, std::size_t bytes) {
    const std::string point = "<trkpt lat=\"47.1\" lon=\"8.2\"><ele>400</ele></trkpt>";
    std::ofstream file(path, std::ios::binary);
    file << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>" << point << t.open;
    const std::string letters(1 << 20, 'a');
    for (std::size_t written = 0; written < bytes; written += letters.size())
        file.write(letters.data(),
                   static_cast<std::streamsize>(std::min(letters.size(), bytes - written)));
    file << t.close << point << "</trkseg></trk></gpx>\n";
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--once") == 0)
        return read_once(argv[2], argc >= 4 ? std::atoll(argv[3]) : -1);
    const int points = count_option(argc, argv, "--points", 1'300'000);
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
        return write_track(argv[2], points) ? 0 : 1;
    const int runs = count_option(argc, argv, "--runs", 5);

    scratch_folder scratch("gpx-bench");
    if (scratch.path().empty()) return stop("no scratch folder");
    const std::string path = (scratch.path() / "walk.gpx").string();
    if (!write_track(path, points)) return stop("could not write the track");
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    // The reader must see every point: checked once, outside the timing, in a child (a child's
    // peak memory starts from its parent's, so this process never holds a track).
    if (!run_child({self, "--once", path, std::to_string(points)}).ok)
        return stop("the reader lost points");

    std::printf("walk.gpx: %d points, %.1f MB; %d runs (after one to warm up)\n\n", points, file_mb,
                runs);
    std::vector<double> ours_ms, ours_cpu, lint_ms, lint_cpu;
    long ours_peak = 0, lint_peak = 0;
    for (int i = 0; i <= runs; ++i) {
        const child_cost ours = run_child({self, "--once", path});
        const child_cost lint = run_child({"xmllint", "--stream", "--noout", path});
        if (!ours.ok) return stop("read_gpx_track failed");
        if (!lint.ok) return stop("xmllint --stream failed (is libxml2-utils installed?)");
        if (i == 0) continue;
        ours_ms.push_back(ours.ms);
        ours_cpu.push_back(ours.cpu_ms);
        lint_ms.push_back(lint.ms);
        lint_cpu.push_back(lint.cpu_ms);
        ours_peak = std::max(ours_peak, ours.peak_kib);
        lint_peak = std::max(lint_peak, lint.peak_kib);
    }
    const double ours = median(ours_ms);
    const double lint = median(lint_ms);
    std::printf("%-30s %10s %10s %12s\n", "", "wall ms", "cpu ms", "peak MB");
    std::printf("%-30s %10.0f %10.0f %12.1f\n", "read_gpx_track", ours, median(ours_cpu),
                ours_peak / 1024.0);
    std::printf("%-30s %10.0f %10.0f %12.1f\n", "xmllint --stream --noout", lint, median(lint_cpu),
                lint_peak / 1024.0);
    std::printf("\nratio (ours / xmllint), wall: %.2fx (target at most 1.5x)\n", ours / lint);
    std::printf("peak memory / file size: %.2f (target under 0.5)\n",
                ours_peak / 1024.0 * 1.048576 / file_mb);
    std::filesystem::remove(path);

    // ---- one huge token ----
    const int token_mb = count_option(argc, argv, "--token-mb", 64);
    const token_file tokens[] = {
        {"a comment", "huge-comment.gpx", "<!-- ", " -->"},
        {"an attribute value", "huge-attribute.gpx", "<note text=\"", "\"/>"},
    };
    std::printf("\none %d MB token between two points; %d runs (after one to warm up)\n", token_mb,
                runs);
    std::printf("%-20s %12s %12s %10s %12s %12s\n", "token", "ours ms", "ours MB", "ratio",
                "xmllint ms", "xmllint MB");
    for (const token_file& t : tokens) {
        const std::string file = (scratch.path() / t.name).string();
        if (!write_token_file(file, t, static_cast<std::size_t>(token_mb) << 20))
            return stop("could not write a token file");
        if (!run_child({self, "--once", file, "2"}).ok) return stop("the reader lost points");
        std::vector<double> ours_token, lint_token;
        long ours_token_peak = 0, lint_token_peak = 0;
        for (int i = 0; i <= runs; ++i) {
            const child_cost o = run_child({self, "--once", file});
            const child_cost l = run_child({"xmllint", "--noout", "--huge", file});
            if (!o.ok) return stop("read_gpx_track failed on a huge token");
            if (!l.ok) return stop("xmllint --huge failed on a huge token");
            if (i == 0) continue;
            ours_token.push_back(o.ms);
            lint_token.push_back(l.ms);
            ours_token_peak = std::max(ours_token_peak, o.peak_kib);
            lint_token_peak = std::max(lint_token_peak, l.peak_kib);
        }
        const double a = median(ours_token), b = median(lint_token);
        std::printf("%-20s %12.0f %12.1f %9.2fx %12.0f %12.1f\n", t.label, a,
                    ours_token_peak / 1024.0, a / b, b, lint_token_peak / 1024.0);
        std::filesystem::remove(file);
    }
    std::printf("(ratio: wall time, ours / xmllint --huge; target at most 2x)\n");
    return 0;
}
