// osb::run_loop: a first-in first-out task loop. Tasks posted from any thread run one after
// another on the loop's thread (a thread of its own, or the thread that calls run()), and timers
// fire there between tasks, in the order they fall due (those due at the same moment in the
// order they were added). The timers are kept in a heap, so that many of them cost the loop's
// lock, which every post takes, little. It serves the main thread and the request worker thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace osb {

class run_loop {
  public:
    using task = std::function<void()>;
    using clock = std::chrono::steady_clock;
    using timer_id = std::uint64_t;

    run_loop();
    // Quits the loop and joins its own thread. Never destroy a loop from one of its tasks, nor
    // while another thread is still inside run().
    ~run_loop();
    run_loop(const run_loop&) = delete;
    run_loop& operator=(const run_loop&) = delete;

    // Runs the loop on a new thread of its own. False when the loop runs or has run already.
    [[nodiscard]] bool start();
    // Runs the loop on the calling thread until quit() is called. False at once when the loop
    // runs or has run already.
    [[nodiscard]] bool run();
    // Ends the loop: a task that is running finishes, queued tasks and timers are dropped and
    // whoever waits for them is told they did not run. Callable from any thread and from a task.
    void quit();

    // Queues the task behind those already queued. False (the task dropped) once the loop has
    // quit. Tasks posted before the loop starts run when it starts.
    [[nodiscard]] bool post(task fn);
    // Runs the task on the loop and waits until it has run; on the loop's own thread it runs at
    // once. True when it ran to its end; false when it threw or the loop quit before running it.
    [[nodiscard]] bool post_and_wait(task fn);

    // Calls the task once the interval has passed, and again every interval when repeat is set.
    // 0 (nothing scheduled) once the loop has quit.
    timer_id add_timer(clock::duration interval, bool repeat, task fn);
    // Stops a timer; an unknown or finished timer is ignored.
    void cancel_timer(timer_id id);
    // How many timers are set (tests).
    [[nodiscard]] std::size_t timers_set() const;

    // Whether the calling thread is the one running the loop.
    [[nodiscard]] bool is_current() const;

  private:
    struct waiter {
        bool done = false;
        bool ran = false;
    };
    struct entry {
        task fn;
        std::shared_ptr<waiter> wait;  // empty for a plain post
    };
    struct timer {
        clock::time_point due;
        clock::duration interval;
        bool repeat = false;
        std::shared_ptr<task> fn;
    };
    // A place in the heap of due times. A cancelled timer's place stays until it comes to the
    // top (or the heap is rebuilt), and is then passed over.
    struct due_entry {
        clock::time_point due;
        timer_id id;
    };
    struct later_first {
        bool operator()(const due_entry& a, const due_entry& b) const {
            return a.due != b.due ? a.due > b.due : a.id > b.id;
        }
    };

    [[nodiscard]] bool begin_running();
    void loop();
    // With the lock held: the timer due first, its place at the top of the heap; none when
    // no timer is left. Places of cancelled timers on top are dropped on the way.
    timer* earliest_timer();
    void push_due(clock::time_point due, timer_id id);
    void pop_due();
    // Rebuilds the heap from the live timers once cancelled places outnumber them.
    void compact_due();
    void finish(const std::shared_ptr<waiter>& wait, bool ran);
    [[nodiscard]] static bool call(const task& fn);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<entry> queue_;
    std::unordered_map<timer_id, timer> timers_;
    std::vector<due_entry> due_;  // a heap: the earliest due time (then the lowest id) on top
    timer_id next_timer_ = 1;
    bool started_ = false;
    bool quit_ = false;
    std::thread::id runner_;
    std::thread thread_;
};

}  // namespace osb
