// The job pool: last-in first-out order, skipped and auto-delete jobs, stopping (from outside,
// from a job, through the shutdown event) and a destroyed dispatcher. The pool is process-wide
// and stops for good, so each case runs in a child process of its own.
#include "foundation/job_pool.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/notifications.h"
#include "tests/foundation/child_process.h"

namespace osb {
namespace {

// Threads of this process started after the case began, counted in /proc by their ids (which
// grow): a helper thread a sanitizer starts along with the first new thread is not counted.
pid_t first_id = 0;
int thread_count() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.' && std::atoi(e->d_name) > first_id;
        ::closedir(d);
    }
    return n;
}

// Whether the count comes to be n. A joined thread may stay listed for a moment while the
// kernel finishes it, so the count is waited for, bounded against a thread that never ends.
bool threads_become(int n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (thread_count() != n) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << thread_count() << " threads, not " << n;
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Runs the case in a child; its expectations count there, and fail the parent's test.
void in_child(const std::function<void()>& body) {
    const test::child_result r = test::run_in_child([&] {
        std::thread([] { first_id = ::gettid(); }).join();
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.code, 0);
}

// What the jobs did, in order, and a wait for a number of entries.
class journal {
  public:
    void add(const std::string& entry) {
        {
            std::lock_guard lock(m_);
            entries_.push_back(entry);
        }
        cv_.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t n) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return entries_.size() >= n; });
        return entries_;
    }
    std::vector<std::string> now() {
        std::lock_guard lock(m_);
        return entries_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> entries_;
};

class noted_job : public job {
  public:
    noted_job(journal& j, std::string n) : journal_(j) { name = std::move(n); }
    ~noted_job() override { journal_.add("~" + name); }
    void run(thread* worker) override {
        EXPECT_NE(worker, nullptr);
        job::run(worker);
        journal_.add(name);  // the last touch: the test may end the job from here on
    }

  protected:
    journal& journal_;
};

// Holds its worker until released, then runs an action there.
class holding_job : public noted_job {
  public:
    using noted_job::noted_job;
    void run(thread* worker) override {
        journal_.add("held");
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return released_; });
        lock.unlock();
        if (then) then();
        noted_job::run(worker);
    }
    void release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
    }
    std::function<void()> then;

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
};

TEST(JobPool, JobsPushedWhileTheWorkerIsBusyRunLastInFirstOut) {
    in_child([] {
        journal log;
        job_dispatcher pool;
        EXPECT_EQ(job_dispatcher::worker_count(), 0);
        pool.start_workers(1);
        EXPECT_EQ(job_dispatcher::worker_count(), 1);
        holding_job busy(log, "busy");
        noted_job a(log, "A"), b(log, "B"), c(log, "C");
        pool.push_job(&busy);
        log.wait_for(1);
        for (job* j : {static_cast<job*>(&a), static_cast<job*>(&b), static_cast<job*>(&c)})
            pool.push_job(j);
        busy.release();
        EXPECT_EQ(log.wait_for(5), (std::vector<std::string>{"held", "busy", "C", "B", "A"}));
    });
}

TEST(JobPool, SkippedJobsAreNotRunAndAutoDeleteJobsAreDeleted) {
    in_child([] {
        journal log;
        job_dispatcher pool;
        pool.start_workers(1);
        holding_job busy(log, "busy");
        noted_job last(log, "last");
        noted_job skipped_kept(log, "skipped kept");
        skipped_kept.skip.set(true);
        auto* skipped_owned = new noted_job(log, "skipped owned");
        skipped_owned->skip.set(true);
        skipped_owned->auto_delete.set(true);
        auto* owned = new noted_job(log, "owned");
        owned->auto_delete.set(true);
        pool.push_job(&busy);
        log.wait_for(1);
        // One worker, last in first out: "last" runs after the others.
        pool.push_job(&last);
        pool.push_job(&skipped_kept);
        pool.push_job(skipped_owned);
        pool.push_job(owned);
        busy.release();
        EXPECT_EQ(log.wait_for(6), (std::vector<std::string>{"held", "busy", "owned", "~owned",
                                                             "~skipped owned", "last"}));
        EXPECT_TRUE(skipped_kept.skip.value);
    });
}

TEST(JobPool, StopAllFromAJobNeverJoinsItsOwnWorkerAndFreesWaitingOwnedJobs) {
    in_child([] {
        journal log;
        {
            job_dispatcher pool;
            pool.start_workers(1);
            holding_job busy(log, "busy");
            busy.then = [&] { pool.stop_all(); };
            noted_job kept(log, "kept");
            auto* owned = new noted_job(log, "owned");
            owned->auto_delete.set(true);
            pool.push_job(&busy);
            log.wait_for(1);
            pool.push_job(&kept);
            pool.push_job(owned);
            busy.release();
            EXPECT_EQ(log.wait_for(3), (std::vector<std::string>{"held", "~owned", "busy"}));
            // Stopped for good: later jobs and later workers run nothing.
            auto* late_owned = new noted_job(log, "late owned");
            late_owned->auto_delete.set(true);
            pool.push_job(late_owned);
            noted_job late(log, "late");
            pool.push_job(&late);
            pool.start_workers(2);
            pool.stop_all();
            pool.stop_all();
        }
        // The dispatcher joined its workers; only "kept" and "late" were never run.
        EXPECT_TRUE(threads_become(0));
        EXPECT_EQ(log.now(), (std::vector<std::string>{"held", "~owned", "busy", "~late owned",
                                                       "~late", "~kept", "~busy"}));
    });
}

TEST(JobPool, ShutdownEventStopsEveryWorkerOnce) {
    in_child([] {
        journal log;
        job_dispatcher pool;
        pool.start_workers(3);
        EXPECT_TRUE(threads_become(3));
        EXPECT_EQ(shutdown_event.count(), 3);
        // Three equal functors: stop_all runs three times and joins each worker once.
        shutdown_event.fire();
        EXPECT_TRUE(threads_become(0));
        EXPECT_EQ(job_dispatcher::worker_count(), 3);
        noted_job after(log, "after");
        pool.push_job(&after);
        EXPECT_EQ(log.now(), std::vector<std::string>{});
    });
}

TEST(JobPool, DestroyedDispatcherWakesAndJoinsItsWorkers) {
    in_child([] {
        {
            job_dispatcher pool;
            pool.start_workers(2);
            EXPECT_TRUE(threads_become(2));
        }
        EXPECT_TRUE(threads_become(0));
        EXPECT_EQ(shutdown_event.count(), 0);
        // A later dispatcher starts into a stopped pool: its worker ends at once.
        job_dispatcher later;
        EXPECT_EQ(job_dispatcher::worker_count(), 0);
        later.start_workers(1);
        later.stop_all();
        EXPECT_TRUE(threads_become(0));
    });
}

TEST(JobPool, NonPositiveCountsStartNothing) {
    in_child([] {
        job_dispatcher pool;
        pool.stop_all();  // no workers: returns at once
        pool.start_workers(-2);
        EXPECT_EQ(job_dispatcher::worker_count(), -2);
        EXPECT_TRUE(threads_become(0));
        EXPECT_NE(thread().create(), nullptr);
    });
}

}  // namespace
}  // namespace osb
