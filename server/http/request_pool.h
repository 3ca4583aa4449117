// osb::request_pool: the threads that serve requests once they have arrived whole. At most a
// fixed number run; a thread is started when work waits and none is idle, and leaves once
// idle for its idle time, so the pool shrinks back after a burst. Work beyond the bound waits
// in order for a thread; work that needs a thread the system will not start is refused at once,
// never left waiting for one that may never come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace osb {

class request_pool {
  public:
    // One piece of work; dropped unrun (destroyed) when the pool stops first.
    class work {
      public:
        virtual ~work() = default;
        virtual void run() = 0;
        // Called instead of run(), on the submitting thread, when no thread could be started
        // for it; then it is destroyed.
        virtual void refused() {}
    };

    request_pool(int most_threads, std::chrono::milliseconds idle_time)
        : most_threads_(most_threads < 1 ? 1 : most_threads), idle_time_(idle_time) {}
    ~request_pool() { stop(); }
    request_pool(const request_pool&) = delete;
    request_pool& operator=(const request_pool&) = delete;

    // Queues the work, or refuses it at once (see work::refused) when it needs a new thread
    // and none can be started; false (the work dropped) once stopping.
    [[nodiscard]] bool submit(std::unique_ptr<work> item);
    // Drops the work not yet taken up and returns once the running work has finished.
    void stop();
    // The threads running now, busy or idle.
    int threads() const;
    // Waits until at most `count` threads run, up to the bound; whether they came down.
    [[nodiscard]] bool wait_for_threads(int count, std::chrono::milliseconds bound);

  private:
    void serve(std::list<std::thread>::iterator self);

    const int most_threads_;
    const std::chrono::milliseconds idle_time_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable threads_changed_;
    std::deque<std::unique_ptr<work>> queue_;
    std::list<std::thread> workers_;
    std::thread retired_;  // the last thread that left; joined by the next one or at stop
    int idle_ = 0;
    bool stopping_ = false;
};

}  // namespace osb
