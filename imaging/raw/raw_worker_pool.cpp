// The pool of raw workers: handing them jobs with the file's descriptor, bounding each job's
// CPU and wall-clock time, holding each worker to the protocol, ending a worker that faults,
// and remembering the files whose content did it.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/posix_file.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_job_records.h"
#include "imaging/raw/raw_picture_need.h"
#include "imaging/raw/raw_thread_reads.h"
#include "imaging/raw/raw_worker_output.h"
#include "imaging/raw/raw_worker_process.h"
#include "imaging/raw/raw_worker_socket.h"
#include "imaging/raw/raw_workers.h"

namespace pix {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

std::atomic<raw_decoding> place{raw_decoding::in_workers};

constexpr milliseconds greeting_bound{15000};  // loading the program, also under a sanitizer
constexpr milliseconds ending_grace{1000};     // a worker that closed its socket is ending
// An idle worker has nothing to do but give memory back: one that spends more CPU time than
// the first giving it back (a large answer's pages, on a slow machine), or more than the
// second once it has said it rested, is ended.
constexpr nanoseconds most_cpu_giving_back = milliseconds(2000);
constexpr nanoseconds most_cpu_at_rest = milliseconds(200);
// How often the idle workers are looked at, while there are any.
constexpr milliseconds idle_check_interval{1000};
// What a job's worker may write to its standard output and error.
constexpr std::size_t most_output_bytes = std::size_t{1} << 20;
// Killed workers still stuck in the kernel (on a disk that does not answer) past which raw
// jobs are refused: each holds a process and a thread until the disk answers.
constexpr std::size_t most_stuck_workers = 8;
constexpr std::size_t most_idle = 4;
constexpr std::size_t most_remembered = 4096;
constexpr std::size_t most_kept_facts = 8192;
// What one job's log may bring: the first lines, each cut short; the rest are counted.
constexpr int most_log_lines = 16;
constexpr std::size_t longest_log_text = 512;

// The worker program beside this one.
std::string program_beside_this_one() {
    char own[4096];
    const ssize_t n = ::readlink("/proc/self/exe", own, sizeof own - 1);
    if (n <= 0) return {};
    return raw_worker_beside(std::string(own, static_cast<std::size_t>(n)));
}

void log_cannot_decode(const std::string& path, std::string_view why) {
    osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s: %.*s", path.c_str(),
              static_cast<int>(why.size()), why.data());
}

// Whether a message waits on `socket`.
bool has_message(int socket) {
    pollfd p{socket, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

unsigned processors() {
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

// How one job ended: its answer, or none; `not_taken` when the worker ended or went wrong
// before it took the job (worth one more try on another); `fault` when the worker crashed,
// broke the protocol or spent its CPU bound after it took the job: the file's doing if the
// worker was fresh, else perhaps an earlier file's.
struct job_outcome {
    std::optional<raw_job_answer> answer;
    bool not_taken = false;
    std::string fault;
};

class pool {
  public:
    pool() : stop_event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { start_idle_watch(); }
    // Idle workers are killed and reaped with their objects, once the watch on them has ended.
    ~pool() { end_idle_watch(); }

    void start() { start_worker(false); }

    void stop() {
        std::vector<std::unique_ptr<raw_worker_process>> ending;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            unwatch_idle();
            ending.swap(idle_);
            std::move(spent_.begin(), spent_.end(), std::back_inserter(ending));
            spent_.clear();
        }
        wake_idle_watch();
        for (const auto& w : ending) w->kill_now();  // all at once: each end then only reaps
        const std::uint64_t one = 1;
        if (stop_event_) (void)!::write(stop_event_.get(), &one, sizeof one);
        ending.clear();
    }

    raw_job_bounds set_bounds(const raw_job_bounds& bounds) {
        std::vector<std::unique_ptr<raw_worker_process>> ending;
        std::lock_guard lock(mutex_);
        const raw_job_bounds before = bounds_;
        bounds_ = bounds;
        ++settings_;
        unwatch_idle();
        ending.swap(idle_);
        return before;
    }

    void set_program(const std::string& program) {
        std::vector<std::unique_ptr<raw_worker_process>> ending;
        std::lock_guard lock(mutex_);
        program_ = program.empty() ? program_beside_this_one() : program;
        ++settings_;
        unwatch_idle();
        ending.swap(idle_);
    }

    std::vector<pid_t> idle_pids() {
        std::lock_guard lock(mutex_);
        std::vector<pid_t> pids;
        for (const auto& w : idle_) pids.push_back(w->pid());
        return pids;
    }

    std::optional<raw_job_answer> run(const raw_job_request& request, const std::string& path) {
        if (path.size() > raw_worker_longest_path) {
            log_cannot_decode(path, "the path is too long");
            return std::nullopt;
        }
        const osb::unique_fd file = osb::open_regular_descriptor(path);
        if (!file) {
            log_cannot_decode(path, "it cannot be opened as a regular file");
            return std::nullopt;
        }
        if (raw_worker_process::ends_pending() >= most_stuck_workers) {
            log_cannot_decode(path, "raw decoders are stuck on a disk that does not answer");
            return std::nullopt;
        }
        const std::optional<raw_file_stamp> stamp = raw_stamp_of(file.get());
        raw_job_bounds bounds;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                log_cannot_decode(path, "the raw decoder is stopped");
                return std::nullopt;
            }
            if (stamp && faults_.ended_a_worker(*stamp, request.job)) {
                log_cannot_decode(path, "it ended the raw decoder before");
                return std::nullopt;
            }
            if (stamp && request.job == raw_job::identify) {
                if (std::optional<raw_job_done> facts = facts_.find(*stamp))
                    return raw_job_answer{*facts, {}};
            }
            bounds = bounds_;
        }
        const std::uint64_t most_picture_bytes =
            raw_picture_need(request, bounds.most_answer_bytes);
        raw_job_request head = request;
        head.order = raw_order::job;
        head.first_read_delay_ms = bounds.first_read_delay_ms;
        head.path_bytes = static_cast<std::uint32_t>(path.size());
        // A worker that ends before it takes the job (an idle one that went meanwhile) costs
        // nothing: another takes it. A worker that had served earlier files and faults on this
        // one may have been spoiled by one of them: the job runs once more on a fresh worker,
        // and only a fault there is the file's.
        int not_taken = 0;
        // A file that failed on a used worker and was answered by a fresh one gets a fresh one
        // at once from then on.
        bool fresh = false;
        if (stamp) {
            std::lock_guard lock(mutex_);
            fresh = needs_fresh_.ended_a_worker(*stamp, request.job);
        }
        bool retried = false;
        for (;;) {
            std::unique_ptr<raw_worker_process> w = take(fresh);
            if (!w) {
                log_cannot_decode(path, "no raw decoder could be started");
                return std::nullopt;
            }
            const bool served_before = w->jobs() > 0;
            w->count_job();
            job_outcome outcome;
            if (send_raw_message(w->socket(), head, path, file.get()))
                outcome = await(std::move(w), request.job, path, stamp, file.get(), bounds,
                                most_picture_bytes);
            else
                outcome.not_taken = true;
            if (outcome.not_taken) {
                if (++not_taken < 2) continue;
                log_cannot_decode(path, "the raw decoder does not take jobs");
                return std::nullopt;
            }
            if (outcome.fault.empty()) {
                if (retried && stamp && outcome.answer) {
                    std::lock_guard lock(mutex_);
                    needs_fresh_.remember(*stamp, request.job);
                }
                return std::move(outcome.answer);
            }
            if (served_before && !fresh) {
                osb::logf(osb::log_level::info, "imaging",
                          "A raw decoder that had served earlier files failed on %s (%s): a "
                          "fresh one tries it",
                          path.c_str(), outcome.fault.c_str());
                fresh = true;
                retried = true;
                continue;
            }
            log_cannot_decode(path, outcome.fault);
            std::lock_guard lock(mutex_);
            if (stamp && !stopped_) faults_.remember(*stamp, request.job);
            return std::nullopt;
        }
    }

  private:
    // An idle worker, or a new one (always when `fresh`), once it has greeted; null when none
    // can be had or the program stops meanwhile.
    std::unique_ptr<raw_worker_process> take(bool fresh) {
        std::unique_ptr<raw_worker_process> w;
        std::string program;
        std::uint32_t rest_ms = 0;
        std::uint64_t answer_bytes = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return nullptr;
            // The newest idle worker; when a fresh one is wanted, one that has had no job yet
            // (started after a fault, say).
            check_idle();
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if (fresh && (*it)->jobs() != 0) continue;
                w = std::move(*it);
                idle_.erase(std::next(it).base());
                unwatch(*w);
                break;
            }
            program = program_;
            rest_ms = bounds_.rest_ms;
            answer_bytes = bounds_.most_answer_bytes;
        }
        if (!w && present(program)) w = raw_worker_process::start(program, rest_ms, answer_bytes);
        if (!w) return nullptr;
        if (w->await_greeting(stop_event_.get(), greeting_bound) !=
            raw_worker_process::greeting::ready)
            return nullptr;
        w->forward_output(true);  // what it said while idle
        return w;
    }

    // Whether the worker program is there to be run; one line in the log when it is not.
    bool present(const std::string& program) {
        if (::access(program.c_str(), X_OK) == 0) return true;
        if (!missing_said_.exchange(true)) {
            osb::logf(osb::log_level::error, "imaging",
                      "The raw decoder %s is missing: raw files cannot be decoded",
                      program.c_str());
        }
        return false;
    }

    // Starts a worker without waiting for it, unless an idle one is there already; a `spare`
    // (a fresh worker to take over from one near its bound) unless an idle one has had no job
    // yet. A spare waits behind the idle workers, taken only when they are busy or spent.
    void start_worker(bool spare) {
        std::string program;
        std::uint32_t rest_ms = 0;
        std::uint64_t answer_bytes = 0;
        std::uint64_t settings = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            if (!spare && !idle_.empty()) return;
            for (const auto& w : idle_)
                if (spare && w->jobs() == 0) return;
            program = program_;
            settings = settings_;
            rest_ms = bounds_.rest_ms;
            answer_bytes = bounds_.most_answer_bytes;
        }
        if (!present(program)) return;
        std::unique_ptr<raw_worker_process> w =
            raw_worker_process::start(program, rest_ms, answer_bytes);
        if (!w) return;
        std::lock_guard lock(mutex_);
        // Ended as it goes when the program stops, the settings changed meanwhile (it runs the
        // program or bounds of before) or enough idle workers are kept.
        if (stopped_ || settings != settings_ || idle_.size() >= most_idle) return;
        idle_.insert(idle_.begin(), std::move(w));
        wake_idle_watch();
    }

    // A worker back from its job: kept idle, or, past its bound of jobs (or past the idle
    // ones kept), ended off the request's road, by the watch's thread where there is one (the
    // spare started when it was taken into use takes over). Its end (a kill, and a thread to
    // reap it) would otherwise hold the answer back by a millisecond on a busy machine.
    void give_back(std::unique_ptr<raw_worker_process> w) {
        bool spent = false;
        bool spare_here = false;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            spent = w->jobs() >= bounds_.jobs_per_worker;
            // A worker back from its first job was the spare, taken into use: the next spare
            // starts now, off the request's road, and has long greeted by the time this one
            // reaches its bound of jobs.
            spare_wanted_ = spare_wanted_ || w->jobs() == 1;
            check_idle();
            if (!spent && !stopped_ && idle_.size() < most_idle) {
                w->mark_rest();
                watch(*w);
                idle_.push_back(std::move(w));
                w = nullptr;
            }
            // Without the watch's thread the spare starts here, on the request's road.
            if (!watch_.joinable()) spare_here = std::exchange(spare_wanted_, false);
            if (w && watch_.joinable()) spent_.push_back(std::move(w));
            // The watch sees the worker's socket as it is; it is woken for a spare or a spent
            // worker, or to look at the idle workers every so often when it waits on none.
            wake = spare_wanted_ || !spent_.empty() || watch_waits_on_none_;
        }
        if (wake) wake_idle_watch();
        if (spare_here) start_worker(true);
        retire(std::move(w));
    }

    // Ends the idle workers that spent CPU time at rest (a worker a file took over, spinning
    // between its jobs), grew their answer file (holding the machine's memory) or said
    // anything but that they rested; the rest of a worker that did
    // begins anew, its release of its memory not counted. With the lock held.
    void check_idle() {
        std::vector<pollfd> sockets;
        for (const auto& w : idle_)  // a new worker's greeting is read when it is taken
            sockets.push_back({w->greeted() ? w->socket() : -1, POLLIN, 0});
        int ready;
        do {
            ready = ::poll(sockets.data(), sockets.size(), 0);
        } while (ready < 0 && errno == EINTR);
        std::size_t i = 0;
        for (auto it = idle_.begin(); it != idle_.end(); ++i) {
            const char* wrong = nullptr;
            if (ready > 0 && sockets[i].revents != 0 && !rested(**it))
                wrong = "The raw decoder %d went wrong while idle: ended";
            else if ((*it)->busy_at_rest(most_cpu_at_rest, most_cpu_giving_back))
                wrong = "The raw decoder %d was busy while idle: ended";
            else if ((*it)->answers_grew_at_rest())
                wrong = "The raw decoder %d grew its answer file while idle: ended";
            if (wrong == nullptr) {
                ++it;
                continue;
            }
            osb::logf(osb::log_level::warning, "imaging", wrong, static_cast<int>((*it)->pid()));
            forget_facts_of(**it);
            unwatch(**it);
            retire(std::move(*it));
            it = idle_.erase(it);
        }
    }

    // The watch on idle workers, on a thread of the pool's: whatever an idle worker sends is
    // read at once (check_idle), its descriptors closed; while any worker is idle they are
    // also looked at every so often, so that one spinning between its jobs is found without
    // waiting for the next job. It starts the spares too. Descriptors left in flight count
    // against the user's bound on them, past which new workers could not hand over their
    // answer files. Without a thread for it, a message waits for the next job, and the spare
    // is started by the job that wants it.
    void start_idle_watch() {
        epoll_event changed{};
        changed.events = EPOLLIN;
        changed.data.fd = idle_changed_.get();
        if (!idle_changed_ || !idle_sockets_ ||
            ::epoll_ctl(idle_sockets_.get(), EPOLL_CTL_ADD, idle_changed_.get(), &changed) != 0)
            return;
        try {
            watch_ = std::thread([this] { watch_idle(); });
        } catch (const std::system_error&) {
            osb::log(osb::log_level::warning, "imaging",
                     "Idle raw decoders are not watched: no thread could be made");
        }
    }

    void end_idle_watch() {
        {
            std::lock_guard lock(mutex_);
            leaving_ = true;
        }
        wake_idle_watch();
        if (watch_.joinable()) watch_.join();
    }

    // The idle workers changed, or a spare is wanted. With or without the lock.
    void wake_idle_watch() {
        const std::uint64_t one = 1;
        if (idle_changed_) (void)!::write(idle_changed_.get(), &one, sizeof one);
    }

    void watch_idle() {
        for (;;) {
            bool any_idle = false;
            bool spare = false;
            std::vector<std::unique_ptr<raw_worker_process>> spent;
            {
                std::lock_guard lock(mutex_);
                if (leaving_) return;
                spent.swap(spent_);
                spare = !stopped_ && std::exchange(spare_wanted_, false);
                any_idle = !idle_.empty();
                watch_waits_on_none_ = !spare && !any_idle;
            }
            for (auto& w : spent) retire(std::move(w));
            if (spare) {
                start_worker(true);
                continue;
            }
            epoll_event events[8];
            const int wait = any_idle ? static_cast<int>(idle_check_interval.count()) : -1;
            const int ready = ::epoll_wait(idle_sockets_.get(), events, 8, wait);
            if (ready < 0 && errno != EINTR) return;
            for (int i = 0; i < ready; ++i) {
                std::uint64_t changes = 0;
                if (events[i].data.fd == idle_changed_.get())
                    (void)!::read(idle_changed_.get(), &changes, sizeof changes);
            }
            std::lock_guard lock(mutex_);
            watch_waits_on_none_ = false;
            if (leaving_) return;
            if (!stopped_) check_idle();
        }
    }

    // The watch waits on an idle worker's socket once it has greeted (a new worker's greeting
    // is awaited by a job), and no longer once the worker leaves the idle ones. With the lock
    // held.
    void watch(const raw_worker_process& w) {
        if (!idle_sockets_ || !w.greeted()) return;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = w.socket();
        (void)::epoll_ctl(idle_sockets_.get(), EPOLL_CTL_ADD, w.socket(), &event);
    }

    void unwatch(const raw_worker_process& w) {
        if (idle_sockets_ && w.greeted())
            (void)::epoll_ctl(idle_sockets_.get(), EPOLL_CTL_DEL, w.socket(), nullptr);
    }

    void unwatch_idle() {
        for (const auto& w : idle_) unwatch(*w);
    }

    // Reads what an idle worker sent, closing any descriptors with it: true (its rest marked
    // anew) when it said it rested, and that alone, for the first time since its job.
    static bool rested(raw_worker_process& w) {
        char buffer[64];
        const raw_packet packet = receive_raw_packet(w.socket(), buffer);
        raw_rested message;
        if (packet.bytes != static_cast<ssize_t>(sizeof message) || packet.fd ||
            packet.other_descriptors > 0)
            return false;
        std::memcpy(&message, buffer, sizeof message);
        return message.kind == raw_message::rested && w.mark_rested();
    }

    // The facts a worker that proved spoiled gave are asked again. With the lock held.
    void forget_facts_of(const raw_worker_process& w) {
        for (const raw_file_stamp& file : w.facts_given()) facts_.forget(file);
    }

    // Ends a worker on a thread of its own, off the request's road (at once when no thread can
    // be had).
    static void retire(std::unique_ptr<raw_worker_process> w) {
        if (!w) return;
        w->let_answers_go();  // its memory goes with the worker, however long its end takes
        w->kill_now();
        try {
            std::thread([ending = std::move(w)] { (void)ending->end(false); }).detach();
        } catch (const std::system_error&) {
            // the worker went with the thread's function, ended as it went
        }
    }

    // The job's end: the worker's answer, or the worker ended for going past a bound, for
    // dying, for breaking the protocol, or for the program's quit.
    job_outcome await(std::unique_ptr<raw_worker_process> w, raw_job job, const std::string& path,
                      const std::optional<raw_file_stamp>& stamp, int photo,
                      const raw_job_bounds& bounds, std::uint64_t most_picture_bytes) {
        const auto wall_deadline = steady::now() + milliseconds(bounds.wall_ms);
        const auto taking_deadline = steady::now() + milliseconds(bounds.taking_ms);
        const nanoseconds cpu_start = w->cpu_time().value_or(nanoseconds(0));
        nanoseconds cpu_bound = milliseconds(bounds.open_ms);
        bool taken = false;
        // A worker that took the job and sleeps past the bound of a job's start, waiting on no
        // disk and in no read of its photo, sleeps by the file's doing (a test's first-read delay
        // aside). Sleeping is not computing: the bound does not grow with what the file declares.
        const milliseconds sleep_bound(bounds.open_ms);
        auto asleep_deadline = steady::time_point::max();
        // Where the photo (`photo`, this process's descriptor) lies, for a worker asleep in a
        // read of it (waiting on its volume): read once, as a sleep is first judged.
        std::optional<std::optional<open_file_place>> photo_place;
        steady::time_point taken_at;
        const milliseconds test_delay(bounds.first_read_delay_ms);
        bool opened = false;
        std::uint64_t declared_pixels = 0;
        int lines = 0;
        bool output_open = true;  // its output pipe: a worker may close its end
        std::vector<char> buffer(raw_worker_longest_message);
        // A worker that goes wrong once it took the job did so on the file (or on what an
        // earlier file left in it); before, it did not start the job.
        const auto failed = [&](std::string_view why) {
            return fault(std::move(w), path, taken, why);
        };
        for (;;) {
            const nanoseconds used = w->cpu_time().value_or(cpu_start) - cpu_start;
            if (used >= cpu_bound) {
                return failed(
                    "it held the raw decoder past its CPU bound of " +
                    std::to_string(std::chrono::duration_cast<milliseconds>(cpu_bound).count()) +
                    " ms");
            }
            const auto now = steady::now();
            if (!taken && now >= taking_deadline) return failed("it did not take the job");
            // A worker that has answered sleeps until its next job: what it sent is read first.
            // Its threads are looked at one after another, not at one instant: a worker that
            // spent CPU time or sent anything meanwhile was not asleep (it may have answered,
            // and gone to wait for its next job, as it was looked at).
            if (now >= asleep_deadline && !has_message(w->socket())) {
                if (!photo_place) photo_place = open_file_place_of(::getpid(), photo);
                const std::optional<nanoseconds> before = w->cpu_time();
                if (before && w->asleep(*photo_place) && !has_message(w->socket()) &&
                    w->cpu_time() == before) {
                    return failed("it slept past its bound of " +
                                  std::to_string(sleep_bound.count()) + " ms, waiting on no disk");
                }
            }
            if (now >= wall_deadline) {
                w->end();
                log_cannot_decode(path, "the raw decoder waited past " +
                                            std::to_string(bounds.wall_ms / 1000) +
                                            " s for the disk or the processor");
                start();
                return {};
            }
            // Time to look at the CPU again: the bound cannot be reached sooner, however many
            // threads the worker runs.
            const auto wall_left = std::chrono::duration_cast<milliseconds>(wall_deadline - now);
            const auto cpu_left =
                std::chrono::duration_cast<milliseconds>(cpu_bound - used) / processors();
            auto wait = std::min(wall_left, std::max(cpu_left, milliseconds(10)));
            if (!taken)
                wait =
                    std::min(wait, std::chrono::duration_cast<milliseconds>(taking_deadline - now) +
                                       milliseconds(1));
            else if (now < asleep_deadline)
                wait =
                    std::min(wait, std::chrono::duration_cast<milliseconds>(asleep_deadline - now) +
                                       milliseconds(1));
            pollfd p[3] = {{w->socket(), POLLIN, 0},
                           {output_open ? w->output() : -1, POLLIN, 0},
                           {stop_event_.get(), POLLIN, 0}};
            const int ready = ::poll(p, stop_event_ ? 3 : 2, static_cast<int>(wait.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return failed("the raw decoder's socket failed");
            if (ready > 0 && stop_event_ && (p[2].revents & POLLIN) != 0) {
                w->end();
                log_cannot_decode(path, "the raw decoder was stopped");
                return {};
            }
            if ((p[1].revents & POLLIN) != 0) {
                w->forward_output();
                if (w->output_bytes() > most_output_bytes)
                    return failed("it wrote more than 1 MiB to its standard streams");
            }
            if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) == POLLHUP ||
                (p[1].revents & POLLERR) != 0)
                output_open = false;  // all said: only its socket is watched from here on
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            raw_packet packet = receive_raw_packet(w->socket(), buffer);
            if (packet.bytes == 0) {
                const std::string why = raw_worker_ending(w->reap(ending_grace));
                if (!taken) {
                    osb::logf(osb::log_level::info, "imaging",
                              "A raw decoder ended before it took a job: %s", why.c_str());
                    start();
                    return {std::nullopt, true, {}};
                }
                return failed(why);
            }
            if (packet.bytes < 0 || packet.fd || packet.other_descriptors > 0)
                return failed("a broken answer");
            const auto size = static_cast<std::size_t>(packet.bytes);
            raw_message kind{};
            if (size < sizeof kind) return failed("a broken answer");
            std::memcpy(&kind, buffer.data(), sizeof kind);
            if (kind == raw_message::taken && size == sizeof(raw_taken) && !taken) {
                taken = true;
                taken_at = steady::now();
                asleep_deadline = taken_at + sleep_bound + test_delay;
            } else if (kind == raw_message::rested && size == sizeof(raw_rested) && !taken) {
                continue;  // it rested just as the job came
            } else if (!taken) {
                return failed("a broken answer");
            } else if (kind == raw_message::log && size >= sizeof(raw_log_line)) {
                if (lines++ < most_log_lines) forward_log_line(w->pid(), buffer.data(), size);
            } else if (kind == raw_message::opened && size == sizeof(raw_opened) && !opened) {
                raw_opened message;
                std::memcpy(&message, buffer.data(), sizeof message);
                opened = true;
                declared_pixels = message.pixels;
                if (job != raw_job::identify)
                    cpu_bound += milliseconds(raw_work_bound_ms(bounds, declared_pixels));
            } else if (kind == raw_message::done && size == sizeof(raw_job_done)) {
                raw_job_answer answer;
                std::memcpy(&answer.reply, buffer.data(), sizeof answer.reply);
                const std::optional<std::uint64_t> answer_bytes = w->answer_bytes();
                const std::string refused =
                    answer_refusal(answer.reply, job, opened, declared_pixels, most_picture_bytes,
                                   bounds.most_answer_bytes, answer_bytes);
                if (!refused.empty()) return failed(refused);
                w->keep_answer_bytes(*answer_bytes);  // idle, it only shrinks from here
                if (!take_picture(answer, w->answers())) return failed("a broken picture");
                // Read, the answer file is emptied: whatever the worker wrote there is held by
                // no one between its jobs (a worker whose file stays full is ended), and any
                // growth at rest is seen.
                const bool emptied = ::ftruncate(w->answers(), 0) == 0;
                if (emptied) w->keep_answer_bytes(0);
                // Its photo is closed before it answers: one it kept open (a card then cannot
                // be unmounted) goes with the worker. It cannot map one (its confinement).
                if (w->holds_more_than_its_own())
                    return failed("it kept a descriptor past its job");
                if (answer.reply.image_width != 0)
                    (void)send_raw_message(w->socket(), raw_picture_taken{});
                say_left_out(path, lines);
                w->forward_output(true);
                if (job == raw_job::identify && stamp) w->gave_facts_of(*stamp);
                if (emptied)
                    give_back(std::move(w));
                else
                    retire(std::move(w));
                if (job == raw_job::identify && stamp) {
                    std::lock_guard lock(mutex_);
                    facts_.keep(*stamp, answer.reply);
                }
                return {std::move(answer), false, {}};
            } else {
                return failed("a broken answer");
            }
        }
    }

    // One log line of the worker's, cut short and marked as the worker's: whatever it says,
    // it never passes for a line of the program's own.
    static void forward_log_line(pid_t pid, const char* message, std::size_t size) {
        raw_log_line line;
        std::memcpy(&line, message, sizeof line);
        const int level = std::clamp(line.level, 0, 3);
        const std::string_view text(message + sizeof line, size - sizeof line);
        osb::logf(static_cast<osb::log_level>(level), "imaging", "The raw decoder %d: %s",
                  static_cast<int>(pid), one_log_line(text, longest_log_text).c_str());
    }

    static void say_left_out(const std::string& path, int lines) {
        if (lines <= most_log_lines) return;
        osb::logf(osb::log_level::info, "imaging", "The raw decoder left out %d more lines on %s",
                  lines - most_log_lines, path.c_str());
    }

    // Why a done message's picture is not taken, empty when it is: none may come with an
    // identification; otherwise it holds no more pixels than the file declared when it was
    // opened and no more bytes than the job can need (`most_bytes`), and the answer file holds
    // no more than the largest answer, nor, with a picture, more than it or the pages kept;
    // without one, nothing for an identification (whose file the program emptied after the
    // last answer), at most what the job can need otherwise (a picture placed before its
    // decoding failed). Nothing of the picture is read before.
    static std::string answer_refusal(const raw_job_done& reply, raw_job job, bool opened,
                                      std::uint64_t declared_pixels, std::uint64_t most_bytes,
                                      std::uint64_t most_answer_bytes,
                                      std::optional<std::uint64_t> answer_bytes) {
        if (!answer_bytes || *answer_bytes > most_answer_bytes)
            return "its answer file grew past the largest answer";
        if (reply.image_width == 0) {
            const std::uint64_t most_without = job == raw_job::identify ? 0 : most_bytes;
            return *answer_bytes > most_without
                       ? "its answer file grew past what its job can need"
                       : std::string();
        }
        if (job == raw_job::identify || !opened) return "a broken picture";
        const auto bytes =
            checked_total_bytes(reply.image_type, reply.image_width, reply.image_height);
        if (!bytes) return "a broken picture";
        if (*bytes > most_bytes) return "a picture larger than its job can need";
        // A picture placed leaves the file at its size or at the pages kept, no larger.
        if (*answer_bytes > std::max<std::uint64_t>(*bytes, raw_kept_answer_bytes))
            return "its answer file grew past its picture";
        const auto pixels =
            std::uint64_t(reply.image_width) * static_cast<std::uint64_t>(reply.image_height);
        return pixels <= declared_pixels ? std::string() : "a broken picture";
    }

    // The picture of a done message, read from the worker's answer file into a buffer of this
    // process; the caller then empties the file.
    static bool take_picture(raw_job_answer& answer, int answers) {
        raw_job_done& reply = answer.reply;
        if (reply.image_width == 0) return true;
        const auto bytes =
            checked_total_bytes(reply.image_type, reply.image_width, reply.image_height);
        if (!bytes) return false;
        buffer_ptr pixels = raw_picture_buffer(*bytes);
        if (!pixels) return false;
        std::size_t done = 0;
        while (done < *bytes) {
            const ssize_t n =
                ::pread(answers, pixels.get() + done, *bytes - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // the worker wrote less than it said
            done += static_cast<std::size_t>(n);
        }
        return answer.image.adopt(reply.image_type, reply.image_width, reply.image_height,
                                  std::move(pixels), *bytes);
    }

    // A job whose worker is ended for going wrong, and a new worker made ready: a fault of the
    // job when the worker had taken it (the caller decides whether the file is to blame), else
    // a job not taken.
    job_outcome fault(std::unique_ptr<raw_worker_process> w, const std::string& path, bool taken,
                      std::string_view why) {
        if (w) w->end();
        {
            std::lock_guard lock(mutex_);
            if (w) forget_facts_of(*w);
            if (stopped_) {  // ended by the quit, not by the file
                log_cannot_decode(path, why);
                return {};
            }
        }
        // The next job finds a worker starting, not the start of one.
        start();
        if (!taken) {
            osb::logf(osb::log_level::info, "imaging",
                      "A raw decoder went wrong before it took a job: %.*s",
                      static_cast<int>(why.size()), why.data());
            return {std::nullopt, true, {}};
        }
        return {std::nullopt, false, std::string(why)};
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<raw_worker_process>> idle_;
    // Workers past their bound of jobs, for the watch's thread to end (any left are ended
    // with the pool).
    std::vector<std::unique_ptr<raw_worker_process>> spent_;
    raw_fault_memory faults_{most_remembered};
    raw_fault_memory needs_fresh_{most_remembered};  // the jobs that failed on used workers only
    raw_facts_memory facts_{most_kept_facts};
    raw_job_bounds bounds_;
    std::string program_ = program_beside_this_one();
    bool stopped_ = false;
    bool leaving_ = false;  // the pool's end, at the program's exit
    bool spare_wanted_ = false;
    std::uint64_t settings_ = 0;  // counts the changes of program and bounds
    std::atomic<bool> missing_said_{false};
    osb::unique_fd stop_event_;
    osb::unique_fd idle_changed_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // What the watch waits on: the sockets of the greeted idle workers and `idle_changed_`.
    osb::unique_fd idle_sockets_{::epoll_create1(EPOLL_CLOEXEC)};
    bool watch_waits_on_none_ = false;  // the watch waits with no idle worker to look at
    std::thread watch_;  // last: it ends before the members it reads
};

pool& the_pool() {
    static pool p;
    return p;
}

}  // namespace

raw_decoding set_raw_decoding(raw_decoding where) noexcept {
    return place.exchange(where);
}

raw_decoding raw_decoding_place() noexcept {
    return place.load();
}

void start_raw_workers() {
    the_pool().start();
}

void stop_raw_workers() {
    the_pool().stop();
}

std::optional<raw_job_answer> run_raw_job(const raw_job_request& request, const std::string& path) {
    return the_pool().run(request, path);
}

std::string raw_worker_beside(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    return program.substr(0, slash + 1) + KV_RAW_WORKER_FROM_PROGRAM;
}

raw_job_bounds set_raw_job_bounds(const raw_job_bounds& bounds) {
    return the_pool().set_bounds(bounds);
}

void set_raw_worker_program(const std::string& program) {
    the_pool().set_program(program);
}

std::vector<pid_t> idle_raw_worker_pids() {
    return the_pool().idle_pids();
}

std::uint32_t raw_work_bound_ms(const raw_job_bounds& bounds, std::uint64_t pixels) {
    const std::uint64_t megapixels = pixels / 1000000;
    const std::uint64_t scaled =
        std::uint64_t{bounds.least_work_ms} +
        std::min<std::uint64_t>(megapixels, 1000000) * bounds.work_ms_per_megapixel;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, bounds.most_work_ms));
}

}  // namespace pix
