// Envelopes: messages a worker thread hands to the main loop, where their arrived event fires,
// and the registration of the run loop that serves as the process's main loop.
#pragma once

#include <functional>
#include <string>

#include "foundation/event.h"
#include "foundation/property.h"
#include "foundation/run_loop.h"
#include "foundation/shared_property.h"

namespace osb {

// A message posted once to the main loop and, when auto_delete is set, deleted there after its
// arrived handlers have returned. cancel and the cancelled flag may be used from any thread.
class envelope {
  public:
    envelope() = default;
    envelope(const envelope&) = delete;
    envelope& operator=(const envelope&) = delete;

    // cancelled := true, then fires cancelled_event on the calling thread.
    virtual void cancel();
    virtual ~envelope() = default;

    property<std::string> label;
    // Set by the owner before posting.
    bool auto_delete = true;
    pbool live{true};
    // Fired on the main loop when the envelope is delivered and not cancelled.
    event arrived;
    event cancelled_event;
    shared_pbool cancelled{false};
};

// The task the main loop runs for one posted envelope.
class envelope_wrapper {
  public:
    void set_envelope(envelope* e) { envelope_ptr_ = e; }
    envelope* get_envelope() const { return envelope_ptr_; }
    // On the main loop: fires the envelope's arrived event unless it is cancelled, then deletes
    // it when its auto_delete is set (even when a handler threw) and forgets it.
    void arrived();

  private:
    envelope* envelope_ptr_ = nullptr;  // owned only while its auto_delete is set
};

// Hands the envelope to the main loop and returns once the loop has delivered it (on the main
// loop's own thread, at once). With no main loop registered, or when the loop quits before it
// delivers, it returns unfired, and deletes an auto_delete envelope itself. Never call it from a
// task the main loop waits for: the loop would never deliver.
void post_to_main_thread(envelope* e);

// Runs the task on the main loop and returns once it has run (on the main loop's own thread, at
// once). False, with the task not run, when no main loop is registered or it quits first. The
// same rule holds: never call it from a task the main loop waits for.
[[nodiscard]] bool run_on_main_loop(const std::function<void()>& task);

// Whether the calling thread is the one running the registered main loop.
[[nodiscard]] bool is_main_thread();

// Registers a run loop as the process's main loop for the life of this object (the program
// registers the loop it runs; tests register their own). At most one at a time: a second
// registration while one is alive takes over, and the first one's end then unregisters nothing.
// The destructor waits for posters still handing envelopes to the loop, so destroy it once the
// loop has quit, or from a thread other than the loop's.
class main_loop_registration {
  public:
    explicit main_loop_registration(run_loop& loop);
    ~main_loop_registration();
    main_loop_registration(const main_loop_registration&) = delete;
    main_loop_registration& operator=(const main_loop_registration&) = delete;

  private:
    run_loop& loop_;
};

}  // namespace osb
