#include "foundation/envelope.h"

#include <condition_variable>
#include <mutex>

namespace osb {

namespace {

// The registered main loop and the posters handing envelopes to it.
struct main_loop_registry {
    std::mutex mutex;
    std::condition_variable idle;
    run_loop* loop = nullptr;
    int posting = 0;
};

// Never destroyed: a request's detached thread may still be leaving it while the process exits.
main_loop_registry& registry() {
    static main_loop_registry* const r = new main_loop_registry;
    return *r;
}

// Deletes an envelope that asked for it and forgets it.
void delete_if_asked(envelope*& e) {
    if (e == nullptr || !e->auto_delete) return;
    e->auto_delete = false;
    delete e;
    e = nullptr;
}

}  // namespace

void envelope::cancel() {
    cancelled.set(true);
    cancelled_event.fire();
}

void envelope_wrapper::arrived() {
    if (envelope_ptr_ == nullptr) return;
    // Deletion follows the handlers, also when one of them throws.
    struct deliver_then_delete {
        envelope*& e;
        ~deliver_then_delete() { delete_if_asked(e); }
    } after{envelope_ptr_};
    if (!envelope_ptr_->cancelled.value) envelope_ptr_->arrived.fire();
}

void post_to_main_thread(envelope* e) {
    if (e == nullptr) return;
    envelope_wrapper wrapper;
    wrapper.set_envelope(e);
    bool delivered = false;  // the task sets it: the answer says the same
    (void)run_on_main_loop([&] {
        delivered = true;
        wrapper.arrived();
    });
    // Not delivered: no main loop, or it quit first. The poster deletes what the loop would have.
    if (!delivered) delete_if_asked(e);
}

bool run_on_main_loop(const std::function<void()>& task) {
    main_loop_registry& r = registry();
    run_loop* loop = nullptr;
    {
        std::lock_guard lock(r.mutex);
        loop = r.loop;
        if (loop == nullptr) return false;
        ++r.posting;
    }
    bool ran = false;  // set by the task, so the answer of post_and_wait adds nothing
    (void)loop->post_and_wait([&] {
        ran = true;
        task();
    });
    {
        std::lock_guard lock(r.mutex);
        --r.posting;
    }
    r.idle.notify_all();
    return ran;
}

bool is_main_thread() {
    main_loop_registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.loop != nullptr && r.loop->is_current();
}

main_loop_registration::main_loop_registration(run_loop& loop) : loop_(loop) {
    main_loop_registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.loop = &loop_;
}

main_loop_registration::~main_loop_registration() {
    main_loop_registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.loop != &loop_) return;
    r.loop = nullptr;
    r.idle.wait(lock, [&] { return r.posting == 0; });
}

}  // namespace osb
