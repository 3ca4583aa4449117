// The program's handle of one raw worker process: started with nothing of the program's but
// its socket (an empty environment; standard input /dev/null, standard output and error a pipe
// read into the log), greeted without holding up the start, its CPU time read from outside,
// and killed and reaped when it goes, never waited on long.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/posix_file.h"
#include "imaging/raw/raw_job_records.h"
#include "imaging/raw/raw_thread_reads.h"
#include "imaging/raw/raw_worker_output.h"

namespace pix {

class raw_worker_process {
  public:
    // Starts `program` (its log threshold, rest time and largest answer file as arguments);
    // null when it cannot be started (logged). Does not wait for its greeting.
    static std::unique_ptr<raw_worker_process> start(const std::string& program,
                                                     std::uint32_t rest_ms,
                                                     std::uint64_t most_answer_bytes);

    raw_worker_process(const raw_worker_process&) = delete;
    raw_worker_process& operator=(const raw_worker_process&) = delete;
    ~raw_worker_process() { (void)end(); }

    enum class greeting { ready, failed, stopped };
    // Waits for the greeting (at once when it came before): `ready` once the worker has said
    // it runs and speaks this version and handed over its answer file; `stopped` when
    // `stop_event` becomes readable first; `failed` (logged) otherwise, also past `bound`.
    greeting await_greeting(int stop_event, std::chrono::milliseconds bound);

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Whether it has greeted (await_greeting said `ready`).
    [[nodiscard]] bool greeted() const { return greeted_; }
    [[nodiscard]] int socket() const { return socket_.get(); }
    [[nodiscard]] int answers() const { return answers_.get(); }
    // Closes this process's descriptor of its answer file, whose memory then goes with the
    // worker's end, whenever that comes.
    void let_answers_go() { answers_ = osb::unique_fd(); }
    // The read end of its standard output and error (non-blocking).
    [[nodiscard]] int output() const { return output_.get(); }
    // Forwards what it wrote meanwhile to the log (see raw_worker_output.h); `job_done` ends a
    // job's budget of lines.
    void forward_output(bool job_done = false);
    // The bytes of output since its job began.
    [[nodiscard]] std::size_t output_bytes() const { return said_.bytes(); }
    // The files whose facts it gave (kept by the pool until a file changes): forgotten when
    // the worker proves spoiled, since it may have made them up.
    void gave_facts_of(const raw_file_stamp& file) { facts_given_.push_back(file); }
    [[nodiscard]] const std::vector<raw_file_stamp>& facts_given() const { return facts_given_; }
    // How many jobs it has been given.
    [[nodiscard]] unsigned jobs() const { return jobs_; }
    void count_job() { ++jobs_; }
    // Its CPU clock read as it goes idle; then whether it has used more than `most` since (an
    // idle worker has nothing to do but give memory back).
    void mark_rest() {
        rest_cpu_ = cpu_time().value_or(std::chrono::nanoseconds(0));
        said_rested_ = false;
    }
    // It said it gave its memory back: its rest is counted anew from here, once between two
    // jobs, and its answer file is no larger than it is now. False (nothing marked) when it
    // said so before in this rest: a worker saying it over and over would hide a spin at rest.
    [[nodiscard]] bool mark_rested() {
        if (said_rested_) return false;
        rest_cpu_ = cpu_time().value_or(std::chrono::nanoseconds(0));
        kept_answer_bytes_ = std::min(kept_answer_bytes_, answer_bytes().value_or(0));
        said_rested_ = true;
        return true;
    }
    // The size of its answer file; nothing when it cannot be seen (before its greeting, say).
    [[nodiscard]] std::optional<std::uint64_t> answer_bytes() const;
    // Its answer file's size as its last answer was taken: idle, the file only shrinks.
    void keep_answer_bytes(std::uint64_t bytes) { kept_answer_bytes_ = bytes; }
    // Whether its answer file has grown past what it kept as it went idle (a worker taken over
    // holding the machine's memory at rest).
    [[nodiscard]] bool answers_grew_at_rest() const {
        const std::optional<std::uint64_t> now = answer_bytes();
        return now && *now > kept_answer_bytes_;
    }
    // (A worker that has had no job yet may still be loading: it is not asked.) Until it says
    // it rested it may still be giving its last answer's memory back, which takes a slow
    // machine longer than the rest after: `giving_back` bounds that, `most` the rest after.
    [[nodiscard]] bool busy_at_rest(std::chrono::nanoseconds most,
                                    std::chrono::nanoseconds giving_back) const {
        if (jobs_ == 0) return false;
        const auto now = cpu_time();
        return now && *now - rest_cpu_ > (said_rested_ ? most : giving_back);
    }
    // Whether it holds more descriptors than its own fixed set as it greeted (standard
    // streams, socket, answer file), or one that leads to a file none of those did: a photo
    // kept past its job, say, even in place of one of its own it closed. False when that
    // cannot be seen. Read from its /proc folder's listing of descriptors, kept open from its
    // greeting on. (It can map no file but its answer file: its confinement refuses it.)
    [[nodiscard]] bool holds_more_than_its_own();
    // The CPU time all its threads have used; nothing once it cannot be read.
    [[nodiscard]] std::optional<std::chrono::nanoseconds> cpu_time() const;
    // Whether it sleeps by its own choice: none of its threads runs, waits to run, waits on a
    // disk (state D) or waits in a read of `photo` (a slow volume's queue, where the reader
    // sleeps); false when that cannot be read. A thread whose system call this process may not
    // read counts as one that may be reading its photo.
    [[nodiscard]] bool asleep(const std::optional<open_file_place>& photo) const;
    // Lets its answer file go, kills the process (if still there) and reaps it; how it ended
    // (a wait status). A process
    // that has not ended within a short grace (stuck in the kernel on a disk that does not
    // answer) is reaped on a thread of its own; the status then says it was killed.
    int end(bool forward_output_left = true);
    // Sends the kill without waiting (an end that follows then finds it gone).
    void kill_now();
    // How many killed workers are still being reaped on threads of their own (stuck in the
    // kernel).
    [[nodiscard]] static std::size_t ends_pending();
    // Reaps a process that is ending by itself (its socket closed), killed once `grace` has
    // passed without its end; how it ended.
    int reap(std::chrono::milliseconds grace);

  private:
    // Opens its /proc listing of descriptors and notes what they lead to as it greets.
    void look_in_proc();

    raw_worker_process(pid_t pid, osb::unique_fd socket, osb::unique_fd output, std::string program)
        : pid_(pid),
          socket_(std::move(socket)),
          output_(std::move(output)),
          said_(pid),
          program_(std::move(program)) {}

    pid_t pid_;
    osb::unique_fd socket_;
    osb::unique_fd answers_;
    osb::unique_fd output_;
    raw_worker_output said_;
    unsigned jobs_ = 0;
    std::vector<raw_file_stamp> facts_given_;
    std::chrono::nanoseconds rest_cpu_{0};
    bool said_rested_ = false;
    std::uint64_t kept_answer_bytes_ = 0;
    std::string program_;
    int status_ = 0;
    bool greeted_ = false;
    struct close_listing {
        void operator()(DIR* listing) const noexcept { ::closedir(listing); }
    };
    std::unique_ptr<DIR, close_listing> descriptor_listing_;  // its /proc/PID/fd
    // What its descriptors led to as it greeted, in order.
    std::optional<std::vector<std::string>> own_descriptors_;
};

// Why a worker's process ended, for the log.
[[nodiscard]] std::string raw_worker_ending(int status);

}  // namespace pix
