// Speed of the file ingest: 1,000 camera-like JPEGs of about 2 MB, each with an XMP sidecar,
// copied by ingest_items beside `rsync -a --fsync` and beside `cp -a` followed by `sync`, and
// moved (checked, the sources to the Trash) beside `rsync -a --fsync --remove-source-files`, on
// the same files in the same run. The sources are read once before the first timed copy, so the
// caches are warm for every contender; they take turns at going first. The load average is
// printed with the figures, since the machine may be shared. Last, the start-up settle of
// 1,000 records that killed runs left, each naming a temporary of a copy (in the form every
// run since the records were kept reads, so that the row is asked of an earlier build too).
//
//   ingest_bench [--files N] [--runs N]        (default 1000 files, 3 runs; a release build:
//                                               cmake --build build/release --target ingest_bench)
//   ingest_bench [--records N] [--runs N] --settle-rows   (the settle row alone; the word last)
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "bench/camera_tags.h"
#include "desktop/file_ingest.h"
#include "foundation/placement_records.h"
#include "foundation/url.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

// The XMP sidecar a photo editor leaves beside a photo.
std::string sidecar_text(int i) {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
           "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='" +
           std::to_string(i % 6) + "' xmp:Label='Red'/>\n</rdf:RDF></x:xmpmeta>\n" +
           std::string(2048, ' ') + "\n<?xpacket end='w'?>\n";
}

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Reads every file once, so that the sources are in the page cache.
void warm(const fs::path& folder) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
}

// The ingest of every photo of the folder into `to` (flat, under its own name); milliseconds,
// or -1 when an item did not succeed.
double time_ingest(const std::vector<std::string>& photos, const fs::path& from, const fs::path& to,
                   std::uint8_t operation) {
    fs::create_directories(to);
    osb::ingest_items_list items;
    items.reserve(photos.size());
    for (const std::string& photo : photos) {
        const std::string name = fs::path(photo).filename().string();
        osb::ingest_item item;
        item.source.url = osb::make_url((from / name).string());
        item.destination.url = osb::make_url((to / name).string());
        item.sidecar_extensions = {".xmp"};
        item.operation = operation;
        item.collision_policy = osb::collision_skip;
        items.push_back(std::move(item));
    }
    const auto start = clock_type::now();
    const int done = osb::ingest_items(items);
    const double ms = milliseconds_since(start);
    return done == static_cast<int>(items.size()) ? ms : -1;
}

double time_children(const std::vector<std::vector<std::string>>& commands) {
    double ms = 0;
    for (const auto& command : commands) {
        const child_cost cost = run_child(command);
        if (!cost.ok) return -1;
        ms += cost.ms;
    }
    return ms;
}

// A fresh copy of the set to move from (not timed).
bool copy_set(const fs::path& set, const fs::path& to) {
    remove_tree(to);
    return run_child({"cp", "-a", set.string(), to.string()}).ok;
}

std::string load_text() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// The start-up settle of `records` records of killed runs, each noting a temporary a copy left
// in one photos folder: the milliseconds of the settle, timed in a child process of its own (a
// settle runs once per process); -1 when it did not settle every temporary.
double time_settle(const fs::path& dir, int records) {
    const fs::path folder = dir / "home/data/kestrelview-server/unfinished";
    const fs::path photos = dir / "settle-photos";
    fs::create_directories(folder);
    fs::create_directories(photos);
    struct stat info;
    struct statfs volume;
    if (::stat(photos.c_str(), &info) != 0 || ::statfs(photos.c_str(), &volume) != 0) return -1;
    const std::string seen = std::to_string(info.st_dev) + ':' + std::to_string(volume.f_type) +
                             ':' + std::to_string(volume.f_blocks);
    for (int i = 0; i < records; ++i) {
        char letters[7];
        std::snprintf(letters, sizeof letters, "b%05d", i);
        const fs::path temporary = photos / (std::string(".copy-") + letters);
        std::ofstream(temporary, std::ios::binary) << "a copy cut short";
        std::ofstream(folder / ("1-bench" + std::to_string(i) + ".rec"), std::ios::binary)
            << "+1\tT@" << seen << '\t' << temporary.string() << '\n';
    }
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const auto start = clock_type::now();
        const int settled = osb::settle_unfinished_placements();
        const double ms = settled == records ? milliseconds_since(start) : -1;
        (void)!::write(pipe_ends[1], &ms, sizeof ms);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    double ms = -1;
    if (child < 0 || ::read(pipe_ends[0], &ms, sizeof ms) != sizeof ms) ms = -1;
    ::close(pipe_ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    remove_tree(photos);
    return ms;
}

int settle_rows(const fs::path& dir, int records, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double ms = time_settle(dir, records);
        if (ms < 0) return stop("the settle did not remove every noted temporary");
        times.push_back(ms);
    }
    std::printf("  settle: %d records of killed runs settled at start-up in %.1f ms (median of "
                "%d runs)\n",
                records, median(times), runs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int files = count_option(argc, argv, "--files", 1000);
    const int runs = count_option(argc, argv, "--runs", 3);
    const int records = count_option(argc, argv, "--records", 1000);
    scratch_folder scratch("ingest-bench");
    if (scratch.path().empty()) return stop("no scratch folder");
    const fs::path dir = scratch.path();
    // The moved sources go to a Trash of the scratch folder's own, not the user's; GLib reads
    // these before its first use.
    fs::create_directories(dir / "home/data");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home/data").c_str(), 1);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--settle-rows") == 0) return settle_rows(dir, records, runs);

    std::string error;
    // A 12-megapixel photo: about 2 MB, as a camera writes it.
    const std::vector<std::string> photos = write_camera_set(dir, files, error, 4000, 3000);
    if (photos.empty()) return stop(error.c_str());
    for (int i = 0; i < files; ++i) {
        std::ofstream(fs::path(photos[i]).replace_extension(".xmp"), std::ios::binary)
            << sidecar_text(i);
    }
    const fs::path set = dir / "set";
    std::printf("%d photos of %.2f MB with XMP sidecars; load average at start %s\n", files,
                static_cast<double>(fs::file_size(photos[0])) / 1e6, load_text().c_str());
    warm(set);

    std::vector<double> ingest_copy, rsync_copy, cp_sync, ingest_move, rsync_move;
    for (int run = 0; run < runs; ++run) {
        const fs::path out = dir / "out";
        auto timed_ingest_copy = [&] {
            ingest_copy.push_back(time_ingest(photos, set, out, osb::ingest_copy));
            remove_tree(out);
        };
        auto timed_rsync_copy = [&] {
            rsync_copy.push_back(time_children(
                {{"rsync", "-a", "--fsync", set.string() + "/", out.string() + "/"}}));
            remove_tree(out);
        };
        auto timed_cp_sync = [&] {
            cp_sync.push_back(time_children({{"cp", "-a", set.string(), out.string()}, {"sync"}}));
            remove_tree(out);
        };
        // Everything written so far reaches the disk before each timed part.
        run_child({"sync"});
        if (run % 2 == 0) {
            timed_ingest_copy();
            run_child({"sync"});
            timed_rsync_copy();
        } else {
            timed_rsync_copy();
            run_child({"sync"});
            timed_ingest_copy();
        }
        run_child({"sync"});
        timed_cp_sync();

        const fs::path moving = dir / "moving";
        auto timed_ingest_move = [&] {
            if (!copy_set(set, moving)) return;
            warm(moving);
            run_child({"sync"});
            ingest_move.push_back(time_ingest(photos, moving, out, osb::ingest_move));
            remove_tree(out);
            remove_tree(dir / "home/data/Trash");
        };
        auto timed_rsync_move = [&] {
            if (!copy_set(set, moving)) return;
            warm(moving);
            run_child({"sync"});
            rsync_move.push_back(time_children({{"rsync", "-a", "--fsync", "--remove-source-files",
                                                 moving.string() + "/", out.string() + "/"}}));
            remove_tree(out);
        };
        if (run % 2 == 0) {
            timed_ingest_move();
            timed_rsync_move();
        } else {
            timed_rsync_move();
            timed_ingest_move();
        }
        remove_tree(moving);
        std::printf(
            "run %d: copy %.0f ms (rsync %.0f, cp+sync %.0f); move %.0f ms (rsync %.0f); "
            "load %s\n",
            run + 1, ingest_copy.back(), rsync_copy.back(), cp_sync.back(),
            ingest_move.empty() ? -1.0 : ingest_move.back(),
            rsync_move.empty() ? -1.0 : rsync_move.back(), load_text().c_str());
    }
    for (const auto* list : {&ingest_copy, &rsync_copy, &cp_sync, &ingest_move, &rsync_move})
        for (double ms : *list)
            if (ms < 0) return stop("a contender failed");
    if (ingest_move.size() != static_cast<std::size_t>(runs) ||
        rsync_move.size() != static_cast<std::size_t>(runs))
        return stop("could not prepare the files to move");

    const double copy = median(ingest_copy), rsync = median(rsync_copy), cp = median(cp_sync);
    const double move = median(ingest_move), rsync_moved = median(rsync_move);
    std::printf("median of %d runs, %d photos:\n", runs, files);
    std::printf(
        "  copy:  ingest_items %.0f ms, rsync -a --fsync %.0f ms: %.2fx (target <= 1.2x); "
        "cp -a + sync %.0f ms: %.2fx\n",
        copy, rsync, copy / rsync, cp, copy / cp);
    std::printf(
        "  move:  ingest_items (checked, to the Trash) %.0f ms, rsync -a --fsync "
        "--remove-source-files %.0f ms: %.2fx (target <= 1.5x)\n",
        move, rsync_moved, move / rsync_moved);
    // Each run times the contenders back to back: the median of the runs' own ratios is less
    // swayed by a load that changes between runs.
    std::vector<double> copy_ratios, move_ratios;
    for (int run = 0; run < runs; ++run) {
        copy_ratios.push_back(ingest_copy[run] / rsync_copy[run]);
        move_ratios.push_back(ingest_move[run] / rsync_move[run]);
    }
    std::printf("  median of the runs' own ratios to rsync: copy %.2fx, move %.2fx\n",
                median(copy_ratios), median(move_ratios));
    if (settle_rows(dir, records, runs) != 0) return 1;
    std::printf("load average at the end %s\n", load_text().c_str());
    return 0;
}
