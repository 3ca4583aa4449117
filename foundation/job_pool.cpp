#include "foundation/job_pool.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/notifications.h"

namespace osb {

namespace {

struct worker_record {
    job_dispatcher* dispatcher;
    std::thread worker;  // joined and emptied once
    std::thread::id id;
};

// The pool's one state, shared by every dispatcher.
struct pool_state {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<job*> stack;
    std::vector<worker_record> workers;
    bool stop = false;
    int count = 0;

    // At exit: workers a dispatcher left behind are stopped and joined.
    ~pool_state() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        for (worker_record& r : workers) {
            if (r.worker.joinable() && r.id != std::this_thread::get_id()) r.worker.join();
            if (r.worker.joinable()) r.worker.detach();
        }
    }
};

pool_state& pool() {
    static pool_state state;
    return state;
}

void delete_job(job* j) { std::unique_ptr<job> owned(j); }

// Empties a stopped pool's stack: the jobs will never run. The auto-delete ones are returned,
// to be deleted outside the lock; the others are left to their owners, and the pool keeps no
// pointer that could outlive them.
std::vector<job*> take_owned_jobs(pool_state& p) {
    std::vector<job*> owned;
    for (job* j : p.stack) {
        if (j->auto_delete.value) owned.push_back(j);
    }
    p.stack.clear();
    return owned;
}

void worker_loop() {
    pool_state& p = pool();
    thread description;
    std::unique_lock lock(p.mutex);
    for (;;) {
        p.wake.wait(lock, [&] { return !p.stack.empty() || p.stop; });
        if (p.stop) break;
        job* next = p.stack.back();
        p.stack.pop_back();
        lock.unlock();
        // Read before running: once run returns, a job the pool does not own may be gone.
        const bool owned = next->auto_delete.value;
        if (!next->skip.value) next->run(&description);
        if (owned) delete_job(next);
        lock.lock();
    }
}

// Joins, outside the lock, the given workers' threads.
void join_all(std::vector<std::thread>& threads) {
    for (std::thread& t : threads) t.join();
}

}  // namespace

std::unique_ptr<thread> thread::create() { return std::make_unique<thread>(); }

void job::run(thread*) { skip.set(false); }

job_dispatcher::job_dispatcher() {
    pool_state& p = pool();
    std::lock_guard lock(p.mutex);
    p.count = 0;
}

job_dispatcher::~job_dispatcher() {
    shutdown_event.disconnect(funct<job_dispatcher>(this, &job_dispatcher::stop_all));
    pool_state& p = pool();
    std::vector<std::thread> mine;
    std::vector<job*> owned;
    {
        std::lock_guard lock(p.mutex);
        p.stop = true;
        owned = take_owned_jobs(p);
        for (worker_record& r : p.workers) {
            if (r.dispatcher != this) continue;
            // A worker destroying its own dispatcher ends by itself once its job returns.
            if (r.worker.joinable() && r.id == std::this_thread::get_id()) r.worker.detach();
            if (r.worker.joinable()) mine.push_back(std::move(r.worker));
        }
        std::erase_if(p.workers, [this](const worker_record& r) { return r.dispatcher == this; });
    }
    p.wake.notify_all();
    join_all(mine);
    for (job* j : owned) delete_job(j);
}

int job_dispatcher::worker_count() {
    pool_state& p = pool();
    std::lock_guard lock(p.mutex);
    return p.count;
}

void job_dispatcher::start_workers(int count) {
    pool_state& p = pool();
    for (int i = 0; i < count; ++i) {
        std::lock_guard lock(p.mutex);
        try {
            std::thread worker(worker_loop);
            const std::thread::id id = worker.get_id();
            p.workers.push_back({this, std::move(worker), id});
        } catch (const std::system_error& e) {
            logf(log_level::error, "foundation", "A job pool worker cannot start: %s", e.what());
            break;
        }
        shutdown_event.connect(funct<job_dispatcher>(this, &job_dispatcher::stop_all));
    }
    std::lock_guard lock(p.mutex);
    p.count = count;
}

void job_dispatcher::push_job(job* j) {
    if (j == nullptr) return;
    pool_state& p = pool();
    {
        std::lock_guard lock(p.mutex);
        if (!p.stop) {
            p.stack.push_back(j);
            p.wake.notify_one();
            return;
        }
        // A stopped pool never runs it: its owner keeps it, or it goes now.
        if (!j->auto_delete.value) return;
    }
    delete_job(j);
}

void job_dispatcher::stop_all() {
    pool_state& p = pool();
    std::vector<std::thread> joining;
    std::vector<job*> owned;
    {
        std::lock_guard lock(p.mutex);
        p.stop = true;
        owned = take_owned_jobs(p);
        for (worker_record& r : p.workers) {
            if (r.worker.joinable() && r.id != std::this_thread::get_id())
                joining.push_back(std::move(r.worker));
        }
    }
    p.wake.notify_all();
    join_all(joining);
    for (job* j : owned) delete_job(j);
}

}  // namespace osb
