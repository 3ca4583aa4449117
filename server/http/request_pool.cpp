#include "server/http/request_pool.h"

#include "foundation/log.h"

namespace osb {

bool request_pool::submit(std::unique_ptr<work> item) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        item.reset();
        return false;
    }
    // A thread is wanted when no idle one is left for this work and the bound allows one more.
    if (static_cast<int>(queue_.size()) >= idle_ &&
        static_cast<int>(workers_.size()) < most_threads_) {
        try {
            // The thread finds its place in the list under the lock held here.
            workers_.emplace_back();
            const auto self = std::prev(workers_.end());
            *self = std::thread([this, self] { serve(self); });
            ++idle_;
        } catch (...) {
            // No new thread (the system's threads or memory run out): the work is refused now
            // rather than left waiting.
            if (!workers_.empty() && !workers_.back().joinable()) workers_.pop_back();
            lock.unlock();
            osb::log(osb::log_level::warning, "server",
                     "No request thread could be started: the request is refused");
            item->refused();
            item.reset();
            return true;
        }
    }
    queue_.push_back(std::move(item));
    lock.unlock();
    ready_.notify_one();
    return true;
}

void request_pool::stop() {
    std::deque<std::unique_ptr<work>> dropped;
    std::list<std::thread> workers;
    std::thread retired;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    ready_.notify_all();
    dropped.clear();
    {
        // No thread starts or leaves once stopping: they are all here.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
        retired = std::move(retired_);
    }
    for (std::thread& worker : workers) {
        if (worker.joinable()) worker.join();
    }
    if (retired.joinable()) retired.join();
    threads_changed_.notify_all();
}

int request_pool::threads() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(workers_.size());
}

bool request_pool::wait_for_threads(int count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return threads_changed_.wait_for(
        lock, bound, [&] { return static_cast<int>(workers_.size()) <= count; });
}

void request_pool::serve(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!ready_.wait_for(lock, idle_time_, [this] { return stopping_ || !queue_.empty(); })) {
            // Idle for the whole idle time: the thread leaves, and the one that left before
            // it is joined.
            --idle_;
            std::thread previous = std::move(retired_);
            retired_ = std::move(*self);
            workers_.erase(self);
            lock.unlock();
            threads_changed_.notify_all();
            if (previous.joinable()) previous.join();
            return;
        }
        if (queue_.empty()) return;  // stopping
        std::unique_ptr<work> item = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        lock.unlock();
        try {
            item->run();
        } catch (...) {
            osb::log(osb::log_level::error, "server", "A request ended with an error");
        }
        item.reset();
        lock.lock();
        ++idle_;
    }
}

}  // namespace osb
