// The raw workers' pool holds each job to what the file's own content does: a wait on the
// disk or the processor is no fault of the file, a crash costs only its kind of job, a worker
// that breaks the protocol costs only its job, a confined worker reaches nothing, and an idle
// worker gives its memory back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/raw/hostile_raw_fixtures.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/raw_worker_settings.h"
#include "imaging/raw/raw_workers.h"
#include "tests/common/command_output.h"

namespace pix {
namespace {

using namespace std::chrono_literals;

// The log lines written while it lives (info and up, as the program writes them).
class log_capture {
  public:
    std::size_t size() const { return log_.entries().size(); }
    std::vector<osb::log_entry> entries() const { return log_.entries(); }
    int count(const std::string& part) const {
        int n = 0;
        for (const osb::log_entry& entry : log_.entries())
            if (entry.text.find(part) != std::string::npos) ++n;
        return n;
    }

  private:
    osb::recording_log log_{osb::log_level::info};
};

// The three roads of a raw file: its facts, its thumbnail, its screen picture.
bool facts_of(const std::string& path) {
    image_info info;
    return raw_read_image_info(path, info) && info.width > 0;
}

bool thumbnail_of(const std::string& path) {
    read_image_options options;
    options.fast = 1;
    options.size = 256;  // past the CR2 short cut
    (void)raw_read_image(path, options);
    return !options.result.empty();
}

bool screen_picture_of(const std::string& path) {
    read_image_options options;
    options.size = 1024;
    (void)raw_read_image(path, options);
    return !options.result.empty();
}

// The identification's answer through the pool itself (its model text: the fake worker's
// count of jobs).
std::optional<raw_job_answer> job_on(const std::string& path, raw_job job) {
    raw_job_request request;
    request.job = job;
    return run_raw_job(request, path);
}

std::string model_of(const std::optional<raw_job_answer>& answer) {
    return answer ? std::string(answer->reply.model) : std::string("(none)");
}

// A wait before the worker's first read (a disk spinning up, a share reconnecting) fails at
// most its own request when it passes the wall-clock bound, and is never held against the
// file: the next request answers.
TEST(RawWorkerPool, AWaitOnTheDiskIsNoFaultOfTheFile) {
    const test::decoding_in place(raw_decoding::in_workers);
    test::temp_folder folder;
    test::dng_layout layout;
    layout.width = 320;
    layout.height = 240;
    struct wait_case {
        const char* name;
        std::uint32_t delay_ms;
        bool answered;
    };
    const wait_case cases[] = {
        {"past the open bound", 1000, true},
        {"past the wall-clock bound", 3000, false},
    };
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::write_dng(folder, std::string(c.name) + ".dng", layout);
        {
            raw_job_bounds slow;
            slow.open_ms = 300;  // CPU time: the wait spends none of it
            slow.wall_ms = 2000;
            slow.first_read_delay_ms = c.delay_ms;
            const test::job_bounds bounds(slow);
            EXPECT_EQ(thumbnail_of(path), c.answered);
            if (c.answered) {
                EXPECT_TRUE(screen_picture_of(path));
                EXPECT_TRUE(facts_of(path));
            }
        }
        // The disk answers at once now.
        EXPECT_TRUE(thumbnail_of(path));
        EXPECT_TRUE(screen_picture_of(path));
        EXPECT_TRUE(facts_of(path));
    }
}

// A file whose decode crashes the worker still gives its facts and its thumbnail, before and
// after; only its decode is not tried again until the file changes. The worker it crashes has
// served the thumbnail before: the decode is tried once more on a fresh worker, which crashes
// too, before the file is blamed.
TEST(RawWorkerPool, ACrashCostsOnlyItsKindOfJob) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    test::temp_folder folder;
    const std::string path = folder.write("crashes-on-decode.dng", test::bytes(100, 1));
    EXPECT_TRUE(job_on(path, raw_job::thumbnail));
    log_capture log;
    EXPECT_FALSE(job_on(path, raw_job::decode));
    EXPECT_EQ(log.count("ended by SIG"), 2) << "the used worker, then a fresh one";
    EXPECT_EQ(log.count("a fresh one tries it"), 1);
    EXPECT_TRUE(job_on(path, raw_job::thumbnail));
    EXPECT_TRUE(job_on(path, raw_job::identify));
    EXPECT_FALSE(job_on(path, raw_job::decode));
    EXPECT_EQ(log.count("ended the raw decoder before"), 1) << "the decode is remembered";
    EXPECT_EQ(log.count("ended by SIG"), 2) << "and not run again";
    {
        std::ofstream more(path, std::ios::app);
        more << "changed";
    }
    EXPECT_FALSE(job_on(path, raw_job::decode));
    EXPECT_EQ(log.count("ended by SIG"), 4) << "a changed file is tried again";
}

// A worker that an earlier file spoiled (made to crash, spin or break the protocol on the
// jobs after it) fails on the next, unrelated file: that file runs again on a fresh worker and
// is answered, and nothing is held against it.
TEST(RawWorkerPool, AGoodFileIsNeverBlamedForAnEarlierFilesDoing) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    raw_job_bounds short_bounds;
    short_bounds.open_ms = 300;
    const test::job_bounds bounds(short_bounds);
    test::temp_folder folder;
    for (const char* spoiler :
         {"spoils-to-crash.dng", "spoils-to-spin.dng", "spoils-to-break.dng"}) {
        SCOPED_TRACE(spoiler);
        const std::string bad = folder.write(spoiler, test::bytes(100, 1));
        const std::string good =
            folder.write("good-" + std::to_string(spoiler[11]) + ".dng", test::bytes(100, 1));
        log_capture log;
        EXPECT_TRUE(job_on(bad, raw_job::thumbnail)) << "the spoiler itself answers";
        EXPECT_TRUE(job_on(good, raw_job::thumbnail)) << "answered by a fresh worker";
        EXPECT_EQ(log.count("a fresh one tries it"), 1);
        EXPECT_EQ(log.count("Cannot decode file"), 0);
        EXPECT_TRUE(job_on(good, raw_job::thumbnail));
        EXPECT_EQ(log.count("ended the raw decoder before"), 0);
    }
}

// A file that crashes only used workers is answered by a fresh one, and from then on goes to a
// fresh worker at once: it costs no crash and no second start at every ask.
TEST(RawWorkerPool, AFileThatNeededAFreshWorkerGetsOneAtOnce) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    test::temp_folder folder;
    const std::string path = folder.write("crashes-when-reused.dng", test::bytes(10, 1));
    const std::string other = folder.write("other.dng", test::bytes(10, 1));
    log_capture log;
    for (int ask = 0; ask < 3; ++ask) {
        SCOPED_TRACE(ask);
        EXPECT_TRUE(job_on(other, raw_job::thumbnail)) << "a used worker is the next one";
        EXPECT_TRUE(job_on(path, raw_job::thumbnail));
        EXPECT_EQ(log.count("ended by SIG"), 1) << "the first ask alone met a used worker";
        EXPECT_EQ(log.count("a fresh one tries it"), 1);
    }
}

// The facts a worker gave are kept per file; once that worker proves spoiled (it fails on a
// later, good file), what it gave is asked again of another.
TEST(RawWorkerPool, FactsFromAWorkerThatProvesSpoiledAreAskedAgain) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    test::temp_folder folder;
    const std::string listed = folder.write("listed.dng", test::bytes(10, 1));
    EXPECT_EQ(model_of(job_on(listed, raw_job::identify)), "jobs 1");
    EXPECT_EQ(model_of(job_on(listed, raw_job::identify)), "jobs 1") << "kept";
    EXPECT_TRUE(
        job_on(folder.write("spoils-to-crash.dng", test::bytes(10, 1)), raw_job::thumbnail));
    EXPECT_TRUE(job_on(folder.write("good.dng", test::bytes(10, 1)), raw_job::thumbnail));
    EXPECT_NE(model_of(job_on(listed, raw_job::identify)), "jobs 1") << "asked again";
}

// A worker serves a bounded number of jobs, then a fresh one takes its place: whatever a file
// left in a worker answers for few files after it.
TEST(RawWorkerPool, AWorkerServesABoundedNumberOfJobs) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    raw_job_bounds few;
    few.jobs_per_worker = 3;
    const test::job_bounds bounds(few);
    test::temp_folder folder;
    std::vector<std::string> models;
    for (int i = 0; i < 7; ++i) {
        const std::string path = folder.write("f" + std::to_string(i) + ".dng", test::bytes(10, 1));
        models.push_back(model_of(job_on(path, raw_job::identify)));
    }
    EXPECT_EQ(models, (std::vector<std::string>{"jobs 1", "jobs 2", "jobs 3", "jobs 1", "jobs 2",
                                                "jobs 3", "jobs 1"}));
}

// A fresh worker is ready before the one in use reaches its bound: the spare started when the
// last one was taken into use has greeted long before it is needed. Here workers started
// after the first job never greet, and every job is still answered by a worker that has.
TEST(RawWorkerPool, AFreshWorkerIsReadyBeforeItIsNeeded) {
    const test::decoding_in place(raw_decoding::in_workers);
    test::temp_folder folder;
    const std::string program = folder.path() + "/worker-greets-while-told";
    std::filesystem::create_symlink(KV_RAW_FAKE_WORKER, program);
    const std::string told = program + ".greet";
    (void)folder.write("worker-greets-while-told.greet", test::bytes(1, 1));
    const test::worker_program fake(program);
    raw_job_bounds ten;
    ten.jobs_per_worker = 10;
    const test::job_bounds bounds(ten);
    const std::string path = folder.write("file.dng", test::bytes(10, 1));
    ASSERT_EQ(model_of(job_on(path, raw_job::thumbnail)), "jobs 1");
    // The spare is started with the first job and greets on its own; from then on no new
    // worker greets.
    const auto greeted = [&] {
        int n = 0;
        for (const pid_t pid : idle_raw_worker_pids())
            n += std::filesystem::exists(program + ".greeted-" + std::to_string(pid)) ? 1 : 0;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (greeted() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);  // polled: the spare starts on its own
    ASSERT_EQ(greeted(), 2) << "the worker used and a spare";
    std::filesystem::remove(told);
    ASSERT_TRUE(job_on(path, raw_job::thumbnail));
    std::vector<std::string> models;
    for (int i = 0; i < 12; ++i) models.push_back(model_of(job_on(path, raw_job::thumbnail)));
    EXPECT_EQ(models, (std::vector<std::string>{"jobs 3", "jobs 4", "jobs 5", "jobs 6", "jobs 7",
                                                "jobs 8", "jobs 9", "jobs 10", "jobs 1", "jobs 2",
                                                "jobs 3", "jobs 4"}));
}

// A worker that misbehaves around its jobs costs the program little: one spinning while idle
// is found and ended without a next job (the CPU time of its rest, not of its start and job,
// counted; that of giving its memory back neither), one flooding its standard streams is
// ended at a byte bound (not the wall-clock bound), one that never takes its job is passed
// over at a short bound, and none of it is held against the files.
TEST(RawWorkerPool, AWorkerMisbehavingAroundItsJobsIsEndedSoon) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    raw_job_bounds short_taking;
    short_taking.taking_ms = 300;
    const test::job_bounds bounds(short_taking);
    test::temp_folder folder;
    const std::string good = folder.write("good.dng", test::bytes(10, 1));
    {
        SCOPED_TRACE("spinning while idle");
        log_capture log;
        ASSERT_TRUE(
            job_on(folder.write("works-long-spins-after-done.dng", test::bytes(10, 1)),
                   raw_job::thumbnail));
        const std::vector<pid_t> idle = idle_raw_worker_pids();
        ASSERT_FALSE(idle.empty());
        const pid_t spinner = idle.back();
        // Its CPU time since it went idle, whatever its start and its job took: the rest began
        // before the job's answer came back. It is found with no job to come.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (log.count("busy while idle") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);  // polled: the pool looks on its own clock
        EXPECT_EQ(log.count("busy while idle"), 1);
        for (const pid_t pid : idle_raw_worker_pids()) EXPECT_NE(pid, spinner);
        EXPECT_TRUE(job_on(good, raw_job::thumbnail));
    }
    {
        SCOPED_TRACE("giving its memory back at rest");
        const std::string path = folder.write("rests-busily.dng", test::bytes(10, 1));
        log_capture log;
        const std::string first = model_of(job_on(path, raw_job::thumbnail));
        ASSERT_EQ(first.rfind("jobs ", 0), 0u) << first;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(path + ".rested") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);  // polled: the worker rests on its own
        EXPECT_EQ(model_of(job_on(path, raw_job::thumbnail)),
                  "jobs " + std::to_string(std::stoi(first.substr(5)) + 1))
            << "the same worker";
        EXPECT_EQ(log.count("while idle"), 0);
    }
    {
        SCOPED_TRACE("saying it rested over and over");
        log_capture log;
        ASSERT_TRUE(job_on(folder.write("rests-twice-busily.dng", test::bytes(10, 1)),
                           raw_job::thumbnail));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (log.count("while idle: ended") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);  // polled: the pool reads on a thread of its own
        EXPECT_EQ(log.count("went wrong while idle: ended"), 1) << "a rest is said once";
        EXPECT_TRUE(job_on(good, raw_job::thumbnail));
    }
    {
        SCOPED_TRACE("flooding its output");
        log_capture log;
        EXPECT_FALSE(
            job_on(folder.write("floods-its-output.dng", test::bytes(10, 1)), raw_job::thumbnail));
        EXPECT_GE(log.count("more than 1 MiB"), 1);
        EXPECT_EQ(log.count("waited past"), 0);
        EXPECT_TRUE(job_on(good, raw_job::thumbnail));
    }
    {
        SCOPED_TRACE("never taking its job");
        const std::string path = folder.write("never-takes.dng", test::bytes(10, 1));
        log_capture log;
        EXPECT_FALSE(job_on(path, raw_job::thumbnail));
        EXPECT_EQ(log.count("did not take the job"), 2) << "passed over, then once more";
        EXPECT_EQ(log.count("does not take jobs"), 1);
        EXPECT_FALSE(job_on(path, raw_job::thumbnail));
        EXPECT_EQ(log.count("ended the raw decoder before"), 0) << "nothing remembered";
        EXPECT_TRUE(job_on(good, raw_job::thumbnail));
    }
}

// What a worker writes to its standard streams goes to a pipe of its own, read into the log
// line by line under its name, never to the program's streams, which it cannot cut short.
TEST(RawWorkerPool, AWorkersStandardStreamsAreItsOwn) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    test::temp_folder folder;
    const std::string path = folder.write("streams.dng", test::bytes(100, 1));
    log_capture log;
    const auto answer = job_on(path, raw_job::identify);
    ASSERT_TRUE(answer);
    struct stat ours {};
    ASSERT_EQ(::fstat(2, &ours), 0);
    EXPECT_NE(std::string(answer->reply.make),
              std::to_string(ours.st_dev) + ":" + std::to_string(ours.st_ino));
    EXPECT_EQ(log.count("said: a line from the worker"), 1);
    EXPECT_EQ(log.count("said: a part line"), 1) << "a line without its end, at the job's end";
}

// A worker that runs far past its CPU time on a file is ended and the file remembered, as is
// one that sleeps past it by its own choice; one that waits on a disk (the kernel's
// uninterruptible wait) is ended at the wall-clock bound and nothing is remembered; one that ends
// before it takes the job is replaced and remembers nothing; one that crashes on a job
// costs that kind of job only. The short wall-clock bound is set only where it is the event
// the case waits for: a spinner on a busy machine may take longer than it to spend its CPU
// bound.
TEST(RawWorkerPool, OnlyTheFilesOwnFaultIsRemembered) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    raw_job_bounds short_bounds;
    short_bounds.open_ms = 300;
    test::temp_folder folder;
    struct fault_case {
        const char* name;
        bool remembered;
        bool ends_at_the_wall_clock;
    };
    const fault_case cases[] = {
        {"spins.dng", true, false},
        {"crashes.dng", true, false},
        {"sleeps.dng", true, false},
        // Asleep in a read, but not of its photo: its own choice still.
        {"waits-in-a-pipe.dng", true, false},
        {"waits-on-disk.dng", false, true},
        {"dies-before-taking.dng", false, false},
        // Spinning before it took the job: whatever did it, it was not this file.
        {"spins-before-taking.dng", false, true},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_job_bounds case_bounds = short_bounds;
        if (c.ends_at_the_wall_clock) case_bounds.wall_ms = 1500;
        const test::job_bounds bounds(case_bounds);
        const std::string path = folder.write(c.name, test::bytes(100, 1));
        log_capture log;
        EXPECT_FALSE(job_on(path, raw_job::thumbnail));
        const std::size_t lines = log.size();
        EXPECT_FALSE(job_on(path, raw_job::thumbnail));
        EXPECT_EQ(log.count("ended the raw decoder before"), c.remembered ? 1 : 0);
        if (c.remembered) {
            EXPECT_EQ(log.size(), lines + 1) << "no worker was asked again";
        }
    }
    // After all of them a job is answered as before.
    const std::string good = folder.write("good.dng", test::bytes(100, 1));
    EXPECT_TRUE(job_on(good, raw_job::thumbnail));
}

// Sleeping is not computing: a worker asleep after its file declared the largest picture is
// ended at the bound of a job's start, not at the CPU bound those pixels give, and the file is
// remembered. (The wall-clock bound, far beyond, would end it without blame.)
TEST(RawWorkerPool, ASleepIsBoundedWhateverTheFileDeclares) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    raw_job_bounds b;
    b.open_ms = 300;
    b.least_work_ms = 30000;
    b.most_work_ms = 30000;
    b.wall_ms = 10000;
    const test::job_bounds bounds(b);
    test::temp_folder folder;
    const std::string path =
        folder.write("declares-large-dozes-after-opening.dng", test::bytes(100, 1));
    log_capture log;
    EXPECT_FALSE(job_on(path, raw_job::thumbnail));
    EXPECT_EQ(log.count("slept past its bound of 300 ms"), 1);
    EXPECT_EQ(log.count("waited past"), 0);
    EXPECT_FALSE(job_on(path, raw_job::thumbnail));
    EXPECT_EQ(log.count("ended the raw decoder before"), 1);
}

// Whether `text` ends on a whole UTF-8 character.
bool whole_characters(const std::string& text) {
    std::size_t i = text.size();
    std::size_t continuing = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuing;
    }
    if (i == 0) return continuing == 0;
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return continuing + 1 == length;
}

// A worker that breaks the protocol costs its job at most: a second "opened" is not taken
// (it would move the deadline), a flood of log lines is cut to a few short ones, each cut at a
// character and none passing for the program's own lines, descriptors
// nobody asked for are closed, and a picture larger than the file declared is not read.
TEST(RawWorkerPool, AWorkerBreakingTheProtocolCostsOnlyItsJob) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    test::temp_folder folder;
    const auto extra_descriptors = [] {
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            const auto target = std::filesystem::read_symlink(fd.path(), ignored).string();
            if (target.find("kv-fake-extra") != std::string::npos) ++n;
        }
        return n;
    };
    struct protocol_case {
        const char* name;
        bool answered;
    };
    const protocol_case cases[] = {
        {"repeats-opened.dng", false},  {"floods-the-log.dng", true}, {"forges-the-log.dng", true},
        {"two-descriptors.dng", false}, {"oversized.dng", false},
    };
    for (const protocol_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(c.name, test::bytes(100, 1));
        log_capture log;
        const auto answer = job_on(path, raw_job::thumbnail);
        EXPECT_EQ(answer.has_value(), c.answered);
        EXPECT_LE(log.size(), 20u);
        for (const osb::log_entry& line : log.entries()) {
            EXPECT_LE(line.text.size(), 1024u);
            EXPECT_TRUE(whole_characters(line.text)) << "cut inside a character";
            EXPECT_EQ(line.subsystem, "imaging");
            EXPECT_EQ(line.text.find('\n'), std::string::npos) << "one line is one line";
        }
        EXPECT_EQ(extra_descriptors(), 0);
        // The next job is answered.
        const std::string good =
            folder.write("good-" + std::to_string(&c - cases) + ".dng", test::bytes(1, 1));
        EXPECT_TRUE(job_on(good, raw_job::thumbnail));
    }
}

// An identification is asked of a worker once per version of a file; a request of a picture
// asks a worker once, also when it gives nothing.
TEST(RawWorkerPool, AFileIsAskedOncePerChange) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program fake(KV_RAW_FAKE_WORKER);
    test::temp_folder folder;
    const std::string path = folder.write("facts.dng", test::bytes(100, 1));
    EXPECT_EQ(model_of(job_on(path, raw_job::identify)), "jobs 1");
    EXPECT_EQ(model_of(job_on(path, raw_job::identify)), "jobs 1") << "kept";
    (void)facts_of(path);  // the reader's road takes the kept facts too: no job
    const std::string nothing = folder.write("gives-nothing.dng", test::bytes(100, 1));
    EXPECT_FALSE(screen_picture_of(nothing));
    EXPECT_EQ(model_of(job_on(nothing, raw_job::identify)), "jobs 3") << "one decode job";
    {
        std::ofstream more(path, std::ios::app);
        more << "changed";
    }
    EXPECT_EQ(model_of(job_on(path, raw_job::identify)), "jobs 4") << "the file changed";
}

// Confined, in each of its modes and as root or not, a worker can open or look at no path,
// signal no other process (also through the kernel, as the owner of a descriptor that signals
// when written), hold no lease or lock on the photo, make no socket or connect one, exec
// nothing, trace nothing, make no thread, resize no descriptor but its answer file and map no
// file but it, nor close it (a thread made before its filter is held by it too); it still reads
// and looks at the file it holds, maps and gives back memory and sets its own descriptors'
// flags.
TEST(RawWorkerPool, AConfinedWorkerReachesNothing) {
    test::temp_folder folder;
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    const std::string secret = folder.write("secret.txt", test::bytes(10, 7));
    const std::string held = folder.write("held.dng", test::make_dng({}));
    const std::string streams = folder.write("stderr.txt", test::bytes(10, 7));
    struct mode_case {
        const char* name;
        std::string prefix;  // how the child is started
        const char* mode;
    };
    // The filter alone also without the trap that answers a look at a descriptor, as on the
    // architectures that have none: the C library's fstat is then refused, and decoding still
    // finds the file's length.
    std::vector<mode_case> modes = {{"whole", "", "whole"},
                                    {"filter alone", "", "filter-only"},
                                    {"filter alone, no trap", "", "filter-only-no-trap"}};
    if (::geteuid() == 0) {
        // As an ordinary user too, where namespaces come through a user namespace.
        const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        modes.push_back({"whole, ordinary user", as_nobody, "whole"});
        modes.push_back({"filter alone, ordinary user", as_nobody, "filter-only"});
        modes.push_back({"filter alone, no trap, ordinary user", as_nobody, "filter-only-no-trap"});
    }
    const std::map<std::string, std::string> expected = {
        {"open", "refused"},
        {"openat", "refused"},
        {"signal-parent", "refused"},
        {"signal-group", "refused"},
        {"socket", "refused"},
        {"socketpair", "refused"},
        {"exec", "refused"},
        {"ptrace", "refused"},
        {"fork", "refused"},
        {"raise-limit", "refused"},
        {"memfd", "refused"},
        {"pipe", "done"},
        {"owner-process", "refused"},
        {"owner-group", "refused"},
        {"owner-ex", "refused"},
        {"signal-choice", "refused"},
        {"async", "refused"},
        {"pipe-size", "refused"},
        {"lease", "refused"},
        {"lock", "refused"},
        {"stat-path", "refused"},
        {"stat-path-empty-flag", "refused"},
        {"statx-path", "refused"},
        {"truncate-stderr", "refused"},
        {"direct", "refused"},
        {"append", "refused"},
        {"parent-cpu-clock", "refused"},
        {"pi-lock", "refused"},
        {"own-cpu-clock", "done"},
        {"monotonic-clock", "done"},
        {"read-held", "done"},
        {"seek-held", "done"},
        {"fstat-held", "done"},
        {"identify-held", "done"},
        {"dup-held", "done"},
        {"flags", "done"},
        {"truncate-answers", "done"},
        {"map", "done"},
        {"give-back", "done"},
        {"map-answers", "done"},
        {"map-held", "refused"},
        {"close-answers", "refused"},
        {"map-held-as-answers", "refused"},
        {"open-in-earlier-thread", "refused"},
        {"thread", "refused"},
        {"signal-self", "done"},
    };
    for (const mode_case& m : modes) {
        SCOPED_TRACE(m.name);
        const std::string command = m.prefix + KV_RAW_CONFINED_CHILD + " " + m.mode + " " +
                                    osb::test::shell_quoted(secret) + " 5 5<" +
                                    osb::test::shell_quoted(held) + " 2>>" +
                                    osb::test::shell_quoted(streams);
        int status = 0;
        const std::string output = osb::test::run_command(command, &status);
        ASSERT_EQ(osb::test::exit_code(status), 0) << output;
        std::map<std::string, std::string> tries;
        std::istringstream lines(output);
        for (std::string name, outcome; lines >> name >> outcome;) {
            tries[name] = outcome;
            if (outcome == "refused") lines >> outcome;  // its errno
        }
        std::map<std::string, std::string> wanted = expected;
        if (std::string_view(m.mode) == "filter-only-no-trap") wanted["fstat-held"] = "refused";
        EXPECT_EQ(tries, wanted) << output;
        EXPECT_GE(std::filesystem::file_size(streams), 10u) << "its standard error was kept";
    }
}

// The resident shared memory of a process (its answer file's pages), in KiB; -1 when gone.
long shared_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssShmem:", 0) == 0) return std::stol(line.substr(9));
    return -1;
}

// After a large picture, an idle worker gives the pages of its answer file back.
TEST(RawWorkerPool, AnIdleWorkerGivesItsPictureMemoryBack) {
    const test::decoding_in place(raw_decoding::in_workers);
    raw_job_bounds resting;
    resting.rest_ms = 100;
    const test::job_bounds bounds(resting);
    test::temp_folder folder;
    test::dng_layout large;
    large.width = 2400;
    large.height = 1800;  // a half-size picture of 1200 x 900 x 6 bytes: 6.5 MB
    const std::string path = test::write_dng(folder, "large.dng", large);
    ASSERT_TRUE(screen_picture_of(path));
    // The worker that decoded it, the last of the idle ones (a spare, which has held no
    // picture, waits before it).
    const std::vector<pid_t> idle = idle_raw_worker_pids();
    ASSERT_FALSE(idle.empty());
    const pid_t decoded = idle.back();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    long shared = shared_kib(decoded);
    while (shared > 1024 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);  // polled: the worker rests on its own clock
        shared = shared_kib(decoded);
    }
    EXPECT_LE(shared, 1024);
    EXPECT_GE(shared, 0);
    // And it still decodes: kept at rest, it is the one the next job takes.
    EXPECT_TRUE(screen_picture_of(path));
    const std::vector<pid_t> after = idle_raw_worker_pids();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), decoded);
}

// Without its worker program the program says so once, and raw files answer as undecodable.
TEST(RawWorkerPool, AMissingWorkerIsOneLineInTheLog) {
    const test::decoding_in place(raw_decoding::in_workers);
    test::temp_folder folder;
    const test::worker_program missing(folder.path() + "/no-such-worker");
    const std::string path = test::write_dng(folder, "file.dng");
    log_capture log;
    start_raw_workers();
    EXPECT_FALSE(job_on(path, raw_job::identify));
    EXPECT_FALSE(thumbnail_of(path));
    EXPECT_EQ(log.count("is missing"), 1);
}

// Neither the start nor the stop waits on a worker that never greets: a job waiting for its
// greeting ends with the stop.
TEST(RawWorkerPool, StartAndStopNeverWaitOnASilentWorker) {
    test::temp_folder folder;
    const std::string silent = folder.path() + "/worker-silent";
    std::filesystem::create_symlink(KV_RAW_FAKE_WORKER, silent);
    const std::string path = folder.write("file.dng", test::bytes(100, 1));
    // In a fresh process: the stop is for good, and a forked one would share this one's pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)set_raw_decoding(raw_decoding::in_workers);
            set_raw_worker_program(silent);
            const auto started = std::chrono::steady_clock::now();
            start_raw_workers();
            const bool quick_start = std::chrono::steady_clock::now() - started < 5s;
            std::atomic<bool> answered{true};
            std::thread job([&] { answered = job_on(path, raw_job::identify).has_value(); });
            // Once the job has taken the worker, it waits for the greeting.
            while (!idle_raw_worker_pids().empty()) std::this_thread::yield();
            const auto stopping = std::chrono::steady_clock::now();
            stop_raw_workers();
            job.join();
            const bool quick_stop = std::chrono::steady_clock::now() - stopping < 5s;
            std::_Exit(quick_start && quick_stop && !answered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pix
