#include "foundation/run_loop.h"

#include <utility>

namespace osb {

run_loop::run_loop() = default;

run_loop::~run_loop() {
    quit();
    if (thread_.joinable()) thread_.join();
}

bool run_loop::begin_running() {
    std::lock_guard lock(mutex_);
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
    std::deque<entry> dropped;
    {
        std::lock_guard lock(mutex_);
        if (quit_) return;
        quit_ = true;
        dropped.swap(queue_);
        timers_.clear();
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
    if (is_current()) return call(fn);
    auto wait = std::make_shared<waiter>();
    std::unique_lock lock(mutex_);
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
    timer_id id;
    {
        std::lock_guard lock(mutex_);
        if (quit_) return 0;
        id = next_timer_++;
        timers_[id] = {clock::now() + interval, interval, repeat,
                       std::make_shared<task>(std::move(fn))};
    }
    wake_.notify_one();
    return id;
}

void run_loop::cancel_timer(timer_id id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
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
            entry next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            bool ran = call(next.fn);
            if (next.wait) finish(next.wait, ran);
            next.fn = nullptr;  // the task's captures go before the lock is taken again
            lock.lock();
            continue;
        }
        auto earliest = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (earliest == timers_.end() || it->second.due < earliest->second.due) earliest = it;
        }
        if (earliest == timers_.end()) {
            wake_.wait(lock);
            continue;
        }
        auto now = clock::now();
        if (earliest->second.due > now) {
            // A copy: the timer may be cancelled while the lock is released.
            const clock::time_point due = earliest->second.due;
            wake_.wait_until(lock, due);
            continue;
        }
        std::shared_ptr<task> fn = earliest->second.fn;
        if (earliest->second.repeat) {
            earliest->second.due += earliest->second.interval;
            if (earliest->second.due <= now) earliest->second.due = now + earliest->second.interval;
        } else {
            timers_.erase(earliest);
        }
        lock.unlock();
        // A task that threw has no one waiting on it here; the loop carries on.
        (void)call(*fn);
        fn.reset();
        lock.lock();
    }
    runner_ = std::thread::id();
}

}  // namespace osb
