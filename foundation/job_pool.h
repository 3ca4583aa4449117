// The process-wide job pool: worker threads that run osb::job objects from one stack, the most
// recently pushed first, fronted by osb::job_dispatcher. The pool stops for good: once stopped,
// pushed jobs never run and workers started later end at once.
#pragma once

#include <memory>
#include <string>

#include "foundation/event.h"
#include "foundation/property.h"
#include "foundation/shared_property.h"

namespace osb {

// What a worker hands to the job it runs.
class thread {
  public:
    virtual ~thread() = default;
    // A new description with an empty name.
    virtual std::unique_ptr<thread> create();
    virtual void idle() {}

    std::string name;
    int number = 0;
};

// One unit of work. Set skip and auto_delete before pushing; skip may also be set later, from
// any thread, to pass a job that is still waiting.
class job {
  public:
    job() = default;
    job(const job&) = delete;
    job& operator=(const job&) = delete;
    virtual ~job() = default;
    // Runs on a worker thread. The base clears skip; subclasses do their work and call it.
    virtual void run(thread* worker);

    event finished;  // never fired by the pool
    shared_pbool skip{false};
    // When true, the pool owns the job and deletes it once it has run, been skipped, or been
    // left on the stack by a stopped pool. Read when the job is taken: a job the pool does not
    // own is not touched again once its run has returned.
    pbool auto_delete{false};
    std::string name;
};

// The front of the pool. Its destruction stops the pool and joins the workers it started.
class job_dispatcher {
  public:
    // Sets the worker count to 0.
    job_dispatcher();
    virtual ~job_dispatcher();
    job_dispatcher(const job_dispatcher&) = delete;
    job_dispatcher& operator=(const job_dispatcher&) = delete;
    virtual void idle() {}

    // The count passed to the last start_workers (0 before).
    static int worker_count();
    // Starts count workers, each stopped also by the process's shutdown_event, and makes count
    // the worker count (a count of 0 or less starts none).
    void start_workers(int count);
    // Pushes the job and wakes one worker. After the pool stopped, the job never runs: an
    // auto_delete job is deleted at once, any other one stays with its owner.
    void push_job(job* j);
    // Stops the pool for good: wakes every worker and joins each one, once, except the calling
    // thread. Jobs still waiting never run: the auto_delete ones are deleted, the others stay
    // with their owners (the pool forgets them).
    void stop_all();

    std::string name;
    event started;  // never fired by the pool
    event stopped;  // never fired by the pool
};

}  // namespace osb
