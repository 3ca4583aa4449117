// A raw worker that a file took over holds nothing of the machine beyond its job: its answer
// file stays within the largest answer, it makes no threads, keeps no photo open past its job,
// gets no picture larger than its job can need read, and what it sends while idle is read and
// closed at once. Each case runs the real worker with a library preloaded that does what such
// a file's code would (tests/helpers/raw_worker_hook.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/raw/raw_picture_need.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/raw_worker_settings.h"
#include "imaging/raw/raw_workers.h"

namespace pix {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t test_answer_bound = std::uint64_t{32} << 20;

// The real worker with the hook library preloaded, started through a script, after the shell
// words `before` (variables it is given, "NAME=VALUE ...", or a command and ";").
std::string hooked_worker(const test::temp_folder& folder, const std::string& before = "") {
    const std::string script = folder.path() + "/hooked-worker";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << before << " ASAN_OPTIONS=\"${ASAN_OPTIONS}:verify_asan_link_order=0\" LD_PRELOAD='"
            << KV_RAW_WORKER_HOOK << "' exec '" << KV_RAW_WORKER << "' \"$@\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// A good DNG with a JPEG preview, marked for the hook's `action`.
std::string marked_dng(const test::temp_folder& folder, const std::string& name,
                       const std::string& action) {
    test::dng_layout layout;
    layout.width = 320;
    layout.height = 240;
    layout.thumbnail = test::dng_thumbnail::jpeg;
    layout.thumb_width = 160;
    layout.thumb_height = 120;
    const std::string path = test::write_dng(folder, name, layout);
    if (!action.empty()) {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << "KVHOOK " << action << "\n";
    }
    return path;
}

// The thumbnail the raw reader gives (past the size of the CR2 short cut).
bitmap thumbnail_of(const std::string& path) {
    read_image_options options;
    options.fast = 1;
    options.size = 256;
    (void)raw_read_image(path, options);
    return std::move(options.result);
}

// The job bounds of these tests: the largest answer is `most_answer_bytes`.
raw_job_bounds test_bounds(std::uint64_t most_answer_bytes = test_answer_bound) {
    raw_job_bounds b;
    b.most_answer_bytes = most_answer_bytes;
    return b;
}

class hooked_workers {
  public:
    explicit hooked_workers(const test::temp_folder& folder,
                            const raw_job_bounds& bounds = test_bounds())
        : program_(hooked_worker(folder)), bounds_(bounds) {}

    // What the hook said it achieved for `name`: its value and errno; -1 and -1 when it did
    // not say.
    std::pair<long, int> said(const std::string& name) const {
        const std::string mark = "said: hook " + name + " ";
        for (const osb::log_entry& entry : log_.entries()) {
            const std::size_t at = entry.text.find(mark);
            if (at == std::string::npos) continue;
            long value = -1;
            int error = -1;
            std::sscanf(entry.text.c_str() + at + mark.size(), "%ld %d", &value, &error);
            return {value, error};
        }
        return {-1, -1};
    }
    int count(const std::string& part) const {
        int n = 0;
        for (const osb::log_entry& entry : log_.entries())
            if (entry.text.find(part) != std::string::npos) ++n;
        return n;
    }
    // The worker named by the pool's first line holding `part` ("The raw decoder PID ..."); 0
    // when there is none.
    pid_t pid_said(const std::string& part) const {
        const std::vector<pid_t> pids = pids_said(part);
        return pids.empty() ? 0 : pids.front();
    }
    // The workers named by every line holding `part`, in order.
    std::vector<pid_t> pids_said(const std::string& part) const {
        std::vector<pid_t> pids;
        for (const osb::log_entry& entry : log_.entries()) {
            if (entry.text.find(part) == std::string::npos) continue;
            int pid = 0;
            if (std::sscanf(entry.text.c_str(), "The raw decoder %d", &pid) == 1)
                pids.push_back(pid);
        }
        return pids;
    }
    std::size_t lines() const { return log_.entries().size(); }
    // Waits until `count(part)` reaches `n` (the pool's own thread says it), or 30 s.
    bool await_count(const std::string& part, int n) const {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (count(part) < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);  // polled: the pool logs on a thread of its own
        return count(part) >= n;
    }

  private:
    const test::decoding_in place_{raw_decoding::in_workers};
    const test::worker_program program_;
    const test::job_bounds bounds_;
    osb::recording_log log_{osb::log_level::info};
};

// Whether the process at `process` (a folder of /proc) maps the file `wanted`.
bool maps_file(const std::filesystem::path& process, const std::string& wanted) {
    std::ifstream maps(process / "maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() > wanted.size() &&
            line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0 &&
            line[line.size() - wanted.size() - 1] == ' ')
            return true;
    return false;
}

// The processes other than this one that hold `path` open or mapped.
std::vector<pid_t> holders_of(const std::string& path) {
    std::vector<pid_t> holders;
    const std::string wanted = std::filesystem::canonical(path).string();
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid()) continue;
        if (maps_file(process.path(), wanted)) {
            holders.push_back(pid);
            continue;
        }
        std::error_code error;
        for (std::filesystem::directory_iterator fds(process.path() / "fd", error), end;
             !error && fds != end; fds.increment(error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fds->path(), unreadable).string() == wanted) {
                holders.push_back(pid);
                break;
            }
        }
    }
    return holders;
}

// The size of the answer file process `pid` holds; -1 when it holds none.
long long answer_file_size(pid_t pid) {
    std::error_code error;
    for (std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error),
         end;
         !error && fds != end; fds.increment(error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(fds->path(), unreadable).string();
        struct stat st {};
        if (target.find("kestrelview-raw-answer") != std::string::npos &&
            ::stat(fds->path().c_str(), &st) == 0)
            return st.st_size;
    }
    return -1;
}

// Between jobs the answer file holds nothing: the program empties it once it has read an
// answer. An identification carries no picture: its answer is refused with an answer file of
// any size, the largest answer's included, and a good file after it is answered.
TEST(RawWorkerBounds, NoAnswerMemoryIsKeptBetweenJobs) {
    test::temp_folder folder;
    const hooked_workers workers(folder);
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
    const std::vector<pid_t> idle = idle_raw_worker_pids();
    ASSERT_FALSE(idle.empty());
    EXPECT_EQ(answer_file_size(idle.back()), 0) << "the worker used last, idle";
    raw_job_request identify;
    identify.job = raw_job::identify;
    const char* growths[] = {"grow-write", "grow-truncate"};
    int refused = 0;
    for (const char* growth : growths) {
        SCOPED_TRACE(growth);
        const std::string path =
            marked_dng(folder, std::string(growth) + ".dng",
                       std::string(growth) + " " + std::to_string(test_answer_bound));
        EXPECT_FALSE(run_raw_job(identify, path));
        const auto [value, error] = workers.said(growth);
        EXPECT_EQ(error, 0) << "the hook reached the bound itself";
        if (std::string(growth) == "grow-write") {
            EXPECT_EQ(static_cast<unsigned long>(value), test_answer_bound);
        }
        EXPECT_GE(workers.count("its answer file grew past what its job can need"), ++refused);
    }
    const auto facts = run_raw_job(identify, marked_dng(folder, "good-facts.dng", ""));
    EXPECT_TRUE(facts);
    for (const pid_t pid : idle_raw_worker_pids()) {
        const long long size = answer_file_size(pid);
        EXPECT_TRUE(size == 0 || size == -1) << pid << " holds " << size;
    }
}

// Growing its answer file by writing or resizing it stops at the largest answer, and the
// worker lives on to answer the job (the signal of a file grown too far is ignored).
TEST(RawWorkerBounds, TheAnswerFileStopsAtTheLargestAnswer) {
    test::temp_folder folder;
    const hooked_workers workers(folder);
    const unsigned long asked = test_answer_bound + (std::uint64_t{8} << 20);
    struct growth_case {
        const char* name;
    };
    const growth_case cases[] = {{"grow-write"}, {"grow-truncate"}};
    for (const growth_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = marked_dng(folder, std::string(c.name) + ".dng",
                                            std::string(c.name) + " " + std::to_string(asked));
        EXPECT_FALSE(thumbnail_of(path).empty());
        const auto [value, error] = workers.said(c.name);
        if (std::string(c.name) == "grow-write")
            EXPECT_LE(static_cast<unsigned long>(value), test_answer_bound);
        else
            EXPECT_EQ(value, -1) << "resized to " << asked;
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(workers.count("SIGXFSZ"), 0);
    }
}

// Within the largest answer, a file grown past its picture and the pages it keeps for the next
// one is refused with its answer.
TEST(RawWorkerBounds, AnAnswerFileGrownPastItsPictureIsRefused) {
    test::temp_folder folder;
    const hooked_workers workers(folder, test_bounds(std::uint64_t{128} << 20));
    const auto asked = std::uint64_t{64} << 20;
    const std::string path = marked_dng(folder, "grows.dng", "grow-write " + std::to_string(asked));
    EXPECT_TRUE(thumbnail_of(path).empty());
    EXPECT_EQ(workers.said("grow-write").first, static_cast<long>(asked));
    EXPECT_GE(workers.count("grew past its picture"), 1);
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
}

// A worker makes no threads once it is confined: the ones it decodes with are made before.
TEST(RawWorkerBounds, AWorkerMakesNoThreads) {
    test::temp_folder folder;
    const hooked_workers workers(folder);
    const std::string path = marked_dng(folder, "threads.dng", "threads 64");
    EXPECT_FALSE(thumbnail_of(path).empty());
    EXPECT_EQ(workers.said("threads").first, 0);
    // Decoding itself still runs, its threads and all.
    read_image_options options;
    options.size = 1024;
    (void)raw_read_image(marked_dng(folder, "decoded.dng", ""), options);
    EXPECT_FALSE(options.result.empty());
}

// A worker cannot keep the photo past its job (a card then cannot be unmounted): a duplicate
// of its descriptor ends the worker as the job ends, one in place of a descriptor of its own
// as well, and a mapping of its pages is refused; a
// good file after it is answered.
TEST(RawWorkerBounds, NoPhotoIsKeptOpenPastItsJob) {
    test::temp_folder folder;
    const hooked_workers workers(folder);
    const struct {
        const char* action;
        bool kept;  // whether the hook holds the photo once it has tried
    } cases[] = {{"hold-photo", true}, {"swap-photo", true}, {"map-photo", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string path = marked_dng(folder, std::string(c.action) + ".dng", c.action);
        (void)thumbnail_of(path);
        if (c.kept)
            EXPECT_EQ(workers.said(c.action).second, 0) << "the hook kept the photo";
        else
            EXPECT_EQ(workers.said(c.action), std::make_pair(-1L, EPERM));
        // The worker is killed as the job ends; a busy machine may take a moment to end it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::vector<pid_t> holders = holders_of(path);
        while (!holders.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);  // polled: nothing tells this process of its end
            holders = holders_of(path);
        }
        EXPECT_EQ(holders, std::vector<pid_t>{});
        EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
    }
}

// Where the system refuses namespaces, a worker confines itself by its filter alone and says
// so (at debug level): it still greets the program and decodes.
TEST(RawWorkerBounds, AWorkerRefusedNamespacesStartsAndDecodes) {
    test::temp_folder folder;
    const test::decoding_in place(raw_decoding::in_workers);
    const osb::recording_log log(osb::log_level::debug);  // the workers forward every line
    const test::worker_program program(hooked_worker(folder, "KV_HOOK_NO_NAMESPACES=1"));
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
    EXPECT_FALSE(log.contains("did not start")) << log.text();
    EXPECT_TRUE(log.contains("without an empty root")) << log.text();
}

// A worker started with little room for its stack (a shell's `ulimit -s` passed on by the
// program) still decodes: it makes the room its jobs need.
TEST(RawWorkerBounds, AWorkerGivenASmallStackDecodes) {
    test::temp_folder folder;
    const test::decoding_in place(raw_decoding::in_workers);
    const osb::recording_log log(osb::log_level::info);
    const test::worker_program program(hooked_worker(folder, "ulimit -s 1024;"));
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty()) << log.text();
    read_image_options options;
    options.size = 1024;
    (void)raw_read_image(marked_dng(folder, "decoded.dng", ""), options);
    EXPECT_FALSE(options.result.empty()) << log.text();
}

// A picture larger than its job can need (a thumbnail's, here) is refused before it is read.
TEST(RawWorkerBounds, APictureLargerThanItsJobNeedsIsRefused) {
    test::temp_folder folder;
    const hooked_workers workers(folder);
    const std::string path = marked_dng(folder, "oversized.dng", "oversized 3000 2000");
    EXPECT_TRUE(thumbnail_of(path).empty());
    EXPECT_EQ(workers.said("oversized").second, 0) << "its answer file held the picture";
    EXPECT_GE(workers.count("larger than its job can need"), 1);
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
}

// Every camera's preview, scaled as the JPEG reader scales it toward the sizes the program asks,
// lies within what a thumbnail job can need.
TEST(RawWorkerBounds, EveryCamerasPreviewFitsItsThumbnailsNeed) {
    const int previews[][2] = {{160, 120},     {640, 480},     {1024, 683},  {1620, 1080},
                               {3000, 2000},   {6000, 4000},   {8256, 5504}, {11664, 8750},
                               {14204, 10652}, {10652, 14204}, {12000, 3000}};
    for (const int size : {128, 160, 256, 1024, 2560}) {
        raw_job_request request;
        request.job = raw_job::thumbnail;
        request.size = size;
        const std::uint64_t need = raw_picture_need(request, std::uint64_t{768} << 20);
        for (const auto& preview : previews) {
            SCOPED_TRACE(std::to_string(preview[0]) + " x " + std::to_string(preview[1]) + " at " +
                         std::to_string(size));
            int numerator = 1, denominator = 1;
            choose_jpeg_scale(preview[1], size, numerator, denominator);
            denominator = std::min(denominator, 8);  // the reader's smallest scale
            const std::uint64_t width = (preview[0] + denominator - 1) / denominator;
            const std::uint64_t height = (preview[1] + denominator - 1) / denominator;
            EXPECT_LE(width * height * 3, need);
        }
    }
    // A size the client names, however large, asks no more than the largest answer.
    raw_job_request huge;
    huge.job = raw_job::thumbnail;
    huge.size = INT32_MAX;
    EXPECT_EQ(raw_picture_need(huge, 1000), 1000u);
}

// Descriptors an idle worker sends are read and closed at once (the worker ended): they do
// not stay in flight, where the system's bound on them would keep new workers from greeting.
TEST(RawWorkerBounds, DescriptorsSentWhileIdleAreClosedAtOnce) {
    test::temp_folder folder;
    const hooked_workers workers(folder);
    const std::string path = marked_dng(folder, "idle.dng", "idle-descriptors");
    EXPECT_FALSE(thumbnail_of(path).empty());
    // The worker may be ended before or after it is seen idle: what the pool says is awaited.
    const std::string ended = "went wrong while idle: ended";
    ASSERT_TRUE(workers.await_count(ended, 1));
    ASSERT_EQ(workers.count(ended), 1);
    const pid_t sender = workers.pid_said(ended);
    ASSERT_GT(sender, 0);
    for (const pid_t pid : idle_raw_worker_pids()) EXPECT_NE(pid, sender);
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
}

// A worker that holds its job without working on it, asleep or stopped once it took the job
// (no disk wait), is ended at its CPU bound, long before the wall-clock one, and the file is
// remembered: the next ask answers at once, asking no worker.
TEST(RawWorkerBounds, AWorkerAsleepOnItsJobIsTheFilesFault) {
    test::temp_folder folder;
    raw_job_bounds bounds = test_bounds();
    bounds.open_ms = 1000;
    bounds.wall_ms = 20000;
    const hooked_workers workers(folder, bounds);
    for (const char* action : {"sleep-after-taking", "stop-after-taking"}) {
        SCOPED_TRACE(action);
        const std::string path = marked_dng(folder, std::string(action) + ".dng", action);
        EXPECT_TRUE(thumbnail_of(path).empty());
        EXPECT_EQ(workers.count(path + ": it slept past its bound"), 1);
        const std::size_t lines = workers.lines();
        EXPECT_TRUE(thumbnail_of(path).empty());
        EXPECT_EQ(workers.count(path + ": it ended the raw decoder before"), 1);
        EXPECT_EQ(workers.lines(), lines + 1) << "no worker was asked again";
    }
    EXPECT_EQ(workers.count("waited past"), 0);
    EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
}

// Waits until the process `pid` has ended and been reaped, or 30 s; true once it has.
bool process_gone(pid_t pid) {
    const std::string entry = "/proc/" + std::to_string(pid);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);  // polled: the pool reaps on a thread of its own
    return !std::filesystem::exists(entry);
}

// A worker that spins once idle, right after its answer or after it said it gave its memory
// back, is found and ended with no next job to come; a good file is answered after.
TEST(RawWorkerBounds, AWorkerSpinningAtRestIsEnded) {
    test::temp_folder folder;
    raw_job_bounds bounds = test_bounds();
    bounds.rest_ms = 200;
    const hooked_workers workers(folder, bounds);
    const std::string ended = "was busy while idle: ended";
    int spinners = 0;
    for (const char* action : {"spin-after-answer", "spin-after-rest"}) {
        SCOPED_TRACE(action);
        const std::string path = marked_dng(folder, std::string(action) + ".dng", action);
        EXPECT_FALSE(thumbnail_of(path).empty());
        const pid_t spinner = workers.pid_said(std::string("said: hook ") + action);
        ASSERT_GT(spinner, 0);
        ++spinners;
        ASSERT_TRUE(workers.await_count(ended, spinners));
        EXPECT_EQ(workers.pids_said(ended).back(), spinner);
        EXPECT_TRUE(process_gone(spinner));
        EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
    }
    EXPECT_EQ(workers.count(ended), spinners) << "no other worker was ended";
}

// The largest answer file the process at `process` (a folder of /proc) holds; -1 when none.
long long answer_file_bytes(const std::filesystem::path& process) {
    long long largest = -1;
    std::error_code error;
    for (std::filesystem::directory_iterator fds(process / "fd", error), end;
         !error && fds != end; fds.increment(error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(fds->path(), unreadable).string();
        struct stat st {};
        if (target.find("kestrelview-raw-answer") != std::string::npos &&
            ::stat(fds->path().c_str(), &st) == 0)
            largest = std::max<long long>(largest, st.st_size);
    }
    return largest;
}

// A worker that fills its answer file while idle, once its picture is taken or once it said it
// gave its memory back, is ended with no next job to come, and the memory goes with it: this
// process lets its descriptor of the file go.
TEST(RawWorkerBounds, AnAnswerFileGrownAtRestIsLetGo) {
    test::temp_folder folder;
    raw_job_bounds bounds = test_bounds();
    bounds.rest_ms = 200;
    const hooked_workers workers(folder, bounds);
    const std::uint64_t grown = std::uint64_t{24} << 20;  // within the largest answer
    const std::string ended = "grew its answer file while idle: ended";
    int growers = 0;
    for (const char* action : {"grow-at-rest", "grow-after-rest"}) {
        SCOPED_TRACE(action);
        const std::string path = marked_dng(folder, std::string(action) + ".dng",
                                            std::string(action) + " " + std::to_string(grown));
        EXPECT_FALSE(thumbnail_of(path).empty());
        const pid_t grower = workers.pid_said(std::string("said: hook ") + action);
        ASSERT_GT(grower, 0);
        ++growers;
        ASSERT_TRUE(workers.await_count(ended, growers))
            << "its answer file: "
            << answer_file_bytes("/proc/" + std::to_string(grower)) << " bytes";
        EXPECT_EQ(workers.pids_said(ended).back(), grower);
        EXPECT_TRUE(process_gone(grower));
        EXPECT_LT(answer_file_bytes("/proc/self"), static_cast<long long>(grown));
        EXPECT_FALSE(thumbnail_of(marked_dng(folder, "good.dng", "")).empty());
    }
    EXPECT_EQ(workers.count("while idle: ended"), growers) << "no other worker was ended";
}

}  // namespace
}  // namespace pix
