/*
 * Runs posted tasks and timers on one thread, all shared state guarded by one mutex. post and
 * post_and_wait append entries to queue_, and add_timer stores the timer in timers_ and its due
 * time in the due_ heap. loop() runs any queued task before it looks at timers, releases the lock
 * around every call, and sleeps on wake_ until a post, a new earliest timer or quit wakes it.
 * Callers of post_and_wait block on done_ until finish marks their waiter. begin_running lets
 * start or run succeed once per loop.
 */
#include "foundation/run_loop.h"

#include <algorithm>
#include <utility>

namespace osb {

run_loop::run_loop() = default;

run_loop::~run_loop() {
    // quit must come first: it wakes the loop thread and makes its while test fail, without which
    // join would wait forever.
    quit();
    if (thread_.joinable()) thread_.join();
}

bool run_loop::begin_running() {
    std::lock_guard lock(mutex_);
    // started_ is never reset, so a loop that has quit cannot be started again.
    if (started_) return false;
    started_ = true;
    return true;
}

bool run_loop::start() {
    if (!begin_running()) return false;
    thread_ = std::thread([this] { loop(); });
    return true;
}

bool run_loop::run() {
    if (!begin_running()) return false;
    loop();
    return true;
}

void run_loop::quit() {
    // Waiters are told only after the lock is released, because finish takes the same
    // non-recursive mutex; the dropped tasks' captures also go outside the lock.
    std::deque<entry> dropped;
    {
        std::lock_guard lock(mutex_);
        if (quit_) return;
        quit_ = true;
        dropped.swap(queue_);
        timers_.clear();
        due_.clear();
    }
    wake_.notify_all();
    for (auto& e : dropped) {
        if (e.wait) finish(e.wait, false);
    }
}

bool run_loop::post(task fn) {
    {
        std::lock_guard lock(mutex_);
        if (quit_) return false;
        queue_.push_back({std::move(fn), nullptr});
    }
    wake_.notify_one();
    return true;
}

bool run_loop::post_and_wait(task fn) {
    // Queueing from the loop's own thread would deadlock: the loop cannot reach the entry while
    // this task waits on it.
    if (is_current()) return call(fn);
    auto wait = std::make_shared<waiter>();
    std::unique_lock lock(mutex_);
    // The lock is held from this check until done_.wait releases it, so quit cannot slip in
    // between. The waiter is shared, so it outlives an entry that quit drops.
    if (quit_) return false;
    queue_.push_back({std::move(fn), wait});
    wake_.notify_one();
    done_.wait(lock, [&] { return wait->done; });
    return wait->ran;
}

run_loop::timer_id run_loop::add_timer(clock::duration interval, bool repeat, task fn) {
    if (interval < clock::duration::zero()) interval = clock::duration::zero();
    // A repeating timer never fires back to back without a pause.
    if (repeat && interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
    // Shared so the loop can call the task outside the lock even if the timer is cancelled
    // meanwhile.
    auto shared_fn = std::make_shared<task>(std::move(fn));
    timer_id id;
    bool first;
    {
        std::lock_guard lock(mutex_);
        if (quit_) return 0;
        // Ids start at 1 and only grow, so 0 can mean nothing was scheduled.
        id = next_timer_++;
        const clock::time_point due = clock::now() + interval;
        timers_.emplace(id, timer{due, interval, repeat, std::move(shared_fn)});
        push_due(due, id);
        // Example: with timers due in 5 and 10 ms, a new 2 ms timer goes on top and wakes the
        // loop; a new 20 ms one does not.
        first = due_.front().id == id;
    }
    // The loop waits for the earliest timer: only a new earliest one changes how long.
    if (first) wake_.notify_one();
    return id;
}

std::size_t run_loop::timers_set() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void run_loop::cancel_timer(timer_id id) {
    // Declared before the lock guard, so it is destroyed after the unlock. The timer's heap place
    // stays until compact_due or earliest_timer drops it.
    std::shared_ptr<task> gone;  // its captures go after the lock is released
    std::lock_guard lock(mutex_);
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    gone = std::move(found->second.fn);
    timers_.erase(found);
    compact_due();
}

void run_loop::push_due(clock::time_point due, timer_id id) {
    due_.push_back({due, id});
    std::push_heap(due_.begin(), due_.end(), later_first{});
}

void run_loop::pop_due() {
    std::pop_heap(due_.begin(), due_.end(), later_first{});
    due_.pop_back();
}

run_loop::timer* run_loop::earliest_timer() {
    while (!due_.empty()) {
        auto found = timers_.find(due_.front().id);
        if (found != timers_.end()) return &found->second;
        pop_due();
    }
    return nullptr;
}

void run_loop::compact_due() {
    // Example: with 10 live timers up to 84 places are tolerated; at 85 the heap is rebuilt from
    // each live timer's current due time.
    if (due_.size() <= 2 * timers_.size() + 64) return;
    due_.clear();
    for (const auto& [id, t] : timers_) due_.push_back({t.due, id});
    std::make_heap(due_.begin(), due_.end(), later_first{});
}

bool run_loop::is_current() const {
    std::lock_guard lock(mutex_);
    return started_ && runner_ == std::this_thread::get_id();
}

void run_loop::finish(const std::shared_ptr<waiter>& wait, bool ran) {
    {
        std::lock_guard lock(mutex_);
        wait->done = true;
        wait->ran = ran;
    }
    done_.notify_all();
}

bool run_loop::call(const task& fn) {
    // An empty task counts as having run.
    if (!fn) return true;
    try {
        fn();
        return true;
    } catch (...) {
        // A task's failure must not end the loop nor leave a waiter hanging.
        return false;
    }
}

void run_loop::loop() {
    std::unique_lock lock(mutex_);
    runner_ = std::this_thread::get_id();
    while (!quit_) {
        if (!queue_.empty()) {
            // Moving the entry out and unlocking lets the task post, add or cancel timers, or quit
            // without deadlock.
            entry next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            bool ran = call(next.fn);
            if (next.wait) finish(next.wait, ran);
            next.fn = nullptr;  // the task's captures go before the lock is taken again
            lock.lock();
            continue;
        }
        timer* earliest = earliest_timer();
        if (!earliest) {
            wake_.wait(lock);
            continue;
        }
        auto now = clock::now();
        if (earliest->due > now) {
            // A copy: the timer may be cancelled while the lock is released.
            const clock::time_point due = earliest->due;
            // A post or an earlier timer ends the wait early; the pass restarts from the top, so
            // queued tasks still go first.
            wake_.wait_until(lock, due);
            continue;
        }
        const timer_id id = due_.front().id;
        pop_due();
        std::shared_ptr<task> fn = earliest->fn;
        if (earliest->repeat) {
            // Example: interval 100 ms, due at 1000, now 1030 gives 1100. Had the task run late to
            // 1250, 1100 is past, so the next due is 1350: missed periods are skipped, not fired
            // in a burst.
            earliest->due += earliest->interval;
            if (earliest->due <= now) earliest->due = now + earliest->interval;
            push_due(earliest->due, id);
        } else {
            // A one-shot timer is gone before its task runs, so cancelling it from inside that
            // task is ignored; fn, copied above, keeps the task alive.
            timers_.erase(id);
        }
        lock.unlock();
        // A task that threw has no one waiting on it here; the loop carries on.
        (void)call(*fn);
        fn.reset();
        lock.lock();
    }
    // Cleared so is_current answers false once the loop has ended.
    runner_ = std::thread::id();
}

}  // namespace osb
