// Speed of the byte streams: a file copied through copy_stream from one file stream to another
// beside `cp` on the same file in the same run (caches warm for both: the source is read once
// before the first timed copy; they take turns at going first; also through read and write in
// copy_stream's blocks), and a memory stream filled in 64 KiB writes, at a quarter of the size
// and at the whole size, so that its growth shows whether writing stays linear, and the peak
// memory of a child that fills one beside the bytes it holds.
//
//   stream_copy_bench [--mib N] [--runs N]     (default 1024 MiB, 3 runs; a release build:
//                                               cmake --build build/release --target
//                                               stream_copy_bench)
//   stream_copy_bench --fill-child MIB         (one fill, for the peak-memory child)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "foundation/fs_stream.h"
#include "foundation/mem_stream.h"
#include "foundation/open_option.h"

namespace {

using namespace bench;

constexpr std::int64_t mib = 1024 * 1024;
constexpr std::int64_t write_size = 64 * 1024;

// Writes `bytes` of varied, incompressible-looking content.
bool write_source(const std::string& path, std::int64_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::vector<std::uint64_t> block(static_cast<std::size_t>(mib / 8));
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    bool ok = true;
    for (std::int64_t done = 0; ok && done < bytes; done += mib) {
        for (auto& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        ok = std::fwrite(block.data(), 1, static_cast<std::size_t>(mib), f) ==
             static_cast<std::size_t>(mib);
    }
    return std::fclose(f) == 0 && ok;
}

// A file stream of a derived kind: copy_stream moves its bytes through read and write, in blocks.
struct buffered_fs_stream : osb::fs_stream {};

// One copy through the file streams (through read and write when buffered); milliseconds, or -1
// when it failed.
double copy_through_streams(const std::string& from, const std::string& to,
                            bool buffered = false) {
    const auto start = clock_type::now();
    std::unique_ptr<osb::fs_stream> source, target;
    if (buffered) {
        source = std::make_unique<buffered_fs_stream>();
        target = std::make_unique<buffered_fs_stream>();
    } else {
        source = std::make_unique<osb::fs_stream>();
        target = std::make_unique<osb::fs_stream>();
    }
    if (!source->open(from, osb::fs_read) || !target->open(to, osb::fs_write)) return -1;
    const bool copied = osb::copy_stream(*source, *target);
    const bool closed = target->close() && source->close();
    return copied && closed ? milliseconds_since(start) : -1;
}

struct fill_result {
    double ms = -1;
    int growths = 0;  // times the buffer was enlarged
    std::int64_t capacity = 0;
};

// Fills a new memory stream with `bytes` in 64 KiB writes.
fill_result fill_memory(std::int64_t bytes) {
    std::vector<char> piece(static_cast<std::size_t>(write_size), 'k');
    fill_result r;
    const auto start = clock_type::now();
    osb::mem_stream s;
    s.open();
    std::int64_t capacity = s.length();
    for (std::int64_t done = 0; done < bytes; done += write_size) {
        if (s.write(piece, 0, write_size) != write_size) return r;
        if (s.length() != capacity) {
            ++r.growths;
            capacity = s.length();
        }
    }
    r.ms = milliseconds_since(start);
    r.capacity = capacity;
    return r;
}

// Milliseconds to write once into `bytes` of fresh memory: the floor under any memory stream
// of that size on this machine (page faults included).
double touch_fresh_memory(std::int64_t bytes) {
    const auto start = clock_type::now();
    std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(bytes)]);
    std::memset(block.get(), 'k', static_cast<std::size_t>(bytes));
    volatile char seen = block[static_cast<std::size_t>(bytes) - 1];
    (void)seen;
    return milliseconds_since(start);
}

bool same_size(const std::string& a, const std::string& b, std::int64_t bytes) {
    std::error_code e1, e2;
    return std::filesystem::file_size(a, e1) == static_cast<std::uintmax_t>(bytes) &&
           std::filesystem::file_size(b, e2) == static_cast<std::uintmax_t>(bytes) && !e1 && !e2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--fill-child")
        return fill_memory(std::atoll(argv[2]) * mib).ms < 0 ? 1 : 0;
    const std::int64_t size = count_option(argc, argv, "--mib", 1024) * mib;
    const int runs = count_option(argc, argv, "--runs", 3);

    // The peak resident memory of a child filling a stream, less that of a child that fills
    // nothing. Measured first: a child's peak starts from its parent's, so this process must
    // not have held anything large yet.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const child_cost empty = run_child({self, "--fill-child", "0"});
    const child_cost full = run_child({self, "--fill-child", std::to_string(size / mib)});
    if (!empty.ok || !full.ok) return stop("the filling child failed");
    const double fill_peak_mib = static_cast<double>(full.peak_kib - empty.peak_kib) / 1024.0;
    scratch_folder folder("kv-stream-bench");
    if (folder.path().empty()) return stop("no scratch folder");
    const std::string source = folder.path() / "source.bin";
    const std::string ours = folder.path() / "copy-streams.bin";
    const std::string theirs = folder.path() / "copy-cp.bin";
    if (!write_source(source, size)) return stop("cannot write the source file");

    // Warm-up: both copies read the source from the page cache alike.
    if (!run_child({"cp", source, theirs}).ok) return stop("cp failed");
    std::vector<double> stream_ms, cp_ms;
    // They take turns at going first: the one that follows may wait for the other's pages to be
    // written back. Copies through read and write show what the buffered path costs.
    std::vector<double> small_ms;
    const std::string small = folder.path() / "copy-small-blocks.bin";
    for (int run = 0; run < runs; ++run) {
        for (const std::string& old : {ours, theirs, small}) std::filesystem::remove(old);
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (run + turn) % 3;
            if (which == 0) {
                const double ms = copy_through_streams(source, ours);
                if (ms < 0) return stop("copy_stream failed");
                stream_ms.push_back(ms);
            } else if (which == 1) {
                const child_cost cp = run_child({"cp", source, theirs});
                if (!cp.ok) return stop("cp failed");
                cp_ms.push_back(cp.ms);
            } else {
                const double ms = copy_through_streams(source, small, true);
                if (ms < 0) return stop("copy_stream failed");
                small_ms.push_back(ms);
            }
        }
    }
    std::filesystem::remove(small);
    if (!same_size(ours, theirs, size) || !run_child({"cmp", "-s", ours, source}).ok)
        return stop("the copy differs from its source");
    const double s = median(stream_ms), c = median(cp_ms);
    std::printf("file copy of %lld MiB, median of %d runs (warm cache):\n",
                static_cast<long long>(size / mib), runs);
    std::printf("  copy_stream  %8.1f ms  %7.1f MiB/s\n", s, size / mib / (s / 1000));
    std::printf("  cp           %8.1f ms  %7.1f MiB/s\n", c, size / mib / (c / 1000));
    std::printf("  ratio copy_stream / cp: %.2f\n", s / c);
    const double b = median(small_ms);
    std::printf("  copy_stream through read and write %8.1f ms  %7.1f MiB/s, ratio to cp %.2f\n", b,
                size / mib / (b / 1000), b / c);

    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    std::vector<double> quarter_ms, whole_ms, touch_ms;
    fill_result quarter, whole;
    for (int run = 0; run < runs; ++run) {
        touch_ms.push_back(touch_fresh_memory(size));
        quarter = fill_memory(size / 4);
        whole = fill_memory(size);
        if (quarter.ms < 0 || whole.ms < 0) return stop("a memory stream write failed");
        quarter_ms.push_back(quarter.ms);
        whole_ms.push_back(whole.ms);
    }
    const double q = median(quarter_ms), w = median(whole_ms);
    std::printf("memory stream filled in 64 KiB writes, median of %d runs:\n", runs);
    std::printf("  %5lld MiB  %8.1f ms  %7.1f MiB/s  %d growths, capacity %lld bytes\n",
                static_cast<long long>(size / 4 / mib), q, size / 4 / mib / (q / 1000),
                quarter.growths, static_cast<long long>(quarter.capacity));
    std::printf("  %5lld MiB  %8.1f ms  %7.1f MiB/s  %d growths, capacity %lld bytes\n",
                static_cast<long long>(size / mib), w, size / mib / (w / 1000), whole.growths,
                static_cast<long long>(whole.capacity));
    std::printf("  time ratio whole / quarter: %.2f (4.0 is linear; target at most 4.4)\n",
                w / q);
    const double t = median(touch_ms);
    std::printf("  one write into %lld MiB of fresh memory (the floor): %.1f ms, %.1f MiB/s\n",
                static_cast<long long>(size / mib), t, size / mib / (t / 1000));
    std::printf("  peak memory filling %lld MiB: %.1f MiB, %.2f times the bytes held "
                "(target at most 1.3)\n",
                static_cast<long long>(size / mib), fill_peak_mib,
                fill_peak_mib / static_cast<double>(size / mib));
    return 0;
}
