#include "foundation/thread_request.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "foundation/log.h"

namespace osb {

namespace {

// One lock for the process-wide manager and every manager's list; recursive, since handlers
// that run under it (cancel's) may destroy a request.
struct manager_registry {
    std::recursive_mutex mutex;
    std::condition_variable_any left;  // a request left a list
    thread_request_manger* instance = nullptr;
};

// Never destroyed: a request's detached thread may still be leaving it while the process exits.
manager_registry& registry() {
    static manager_registry* const r = new manager_registry;
    return *r;
}

using remove_funct = funct_p1<thread_request_manger, thread_request>;

}  // namespace

void thread_yield() { ::sched_yield(); }

// ---- thread_request ----

struct thread_request::hand_over {
    // Held while the main loop delivers and while the request is being destroyed; recursive,
    // since a delivery's handler may destroy the request.
    std::recursive_mutex mutex;
    thread_request* request = nullptr;  // null once the request is being destroyed

    // On the main loop: fires arrived unless the request is gone or cancelled, then deletes an
    // auto_delete request (also when a handler threw).
    void deliver() {
        std::lock_guard lock(mutex);
        if (request == nullptr) return;
        struct delete_after {
            hand_over& slot;
            ~delete_after() { slot.delete_if_asked(); }
        } after{*this};
        if (!request->cancelled.value) request->arrived.fire();
    }

    // Deletes the request when it still lives and asked for it.
    void delete_if_asked() {
        std::lock_guard lock(mutex);
        thread_request* r = request;
        if (r == nullptr || !r->auto_delete) return;
        r->auto_delete = false;
        delete r;
    }
};

thread_request::thread_request() : hand_over_(std::make_shared<hand_over>()) {
    hand_over_->request = this;
}

thread_request::~thread_request() {
    {
        // Waits for a delivery under way; one still to come finds nothing.
        std::lock_guard lock(hand_over_->mutex);
        hand_over_->request = nullptr;
    }
    queued.set(false);
    {
        std::lock_guard lock(registry().mutex);
        if (manager_ != nullptr) manager_->remove(this);
    }
    wait_for_thread();
}

void thread_request::wait_for_thread() {
    std::unique_lock lock(thread_mutex_);
    thread_left_.wait(lock, [&] { return !thread_inside_; });
}

void thread_request::cancel() {
    if (!done.value) envelope::cancel();
}

void thread_request::submit() {
    queued.set(true);
    done.set(false);
    cancelled.set(false);
    std::lock_guard lock(registry().mutex);
    if (thread_request_manger* m = registry().instance) m->add(this);
}

std::unique_ptr<thread_reponse> thread_request::execute() {
    auto made = std::make_unique<thread_reponse>();
    if (!own_thread) cancelled.set(false);
    return made;
}

thread_reponse* thread_request::get_result() const { return done.value ? result.get() : nullptr; }

bool thread_request::start_thread() {
    cancelled.set(false);
    own_thread = true;
    arrived.disconnect_all();
    arrived.connect(funct<thread_request>(this, &thread_request::on_arrived));
    {
        std::lock_guard lock(thread_mutex_);
        thread_inside_ = true;
    }
    try {
        std::thread([this] { thread_body(); }).detach();
        return true;
    } catch (const std::system_error& e) {
        logf(log_level::error, "foundation", "A request's thread cannot start: %s", e.what());
        let_go();
        return false;
    }
}

void thread_request::let_go() {
    std::lock_guard lock(thread_mutex_);
    thread_inside_ = false;
    thread_left_.notify_all();
}

void thread_request::thread_body() {
    std::unique_ptr<thread_reponse> made;
    if (!cancelled.value) made = execute();
    if (!cancelled.value) {
        result = std::move(made);
        done.set(true);
        // From here the thread reaches the request only through the hand-over, so the request
        // may be destroyed at any moment; the main loop delivers it (and deletes it, with
        // auto_delete) only while it lives.
        const std::shared_ptr<hand_over> slot = hand_over_;
        let_go();
        if (!run_on_main_loop([&slot] { slot->deliver(); })) slot->delete_if_asked();
        return;
    }
    made.reset();
    const bool owned = auto_delete;
    let_go();
    if (owned) delete this;
}

void thread_request::on_arrived() {
    arrived.disconnect(funct<thread_request>(this, &thread_request::on_arrived));
    if (cancelled.value) {
        cancelled_event.fire();
    } else {
        completed.fire();
    }
}

// ---- thread_request_manger ----

thread_request_manger::thread_request_manger() {
    std::lock_guard lock(registry().mutex);
    registry().instance = this;
}

thread_request_manger::~thread_request_manger() {
    std::lock_guard lock(registry().mutex);
    if (registry().instance == this) registry().instance = nullptr;
    while (!requests_.empty()) remove(requests_.front());
}

thread_request_manger* thread_request_manger::instance() {
    std::lock_guard lock(registry().mutex);
    return registry().instance;
}

void thread_request_manger::add(thread_request* request) {
    if (request == nullptr) return;
    std::lock_guard lock(registry().mutex);
    const remove_funct leave(this, &thread_request_manger::remove, request);
    request->hook.connect(leave);
    request->arrived.connect(leave);
    requests_.push_back(request);
    request->manager_ = this;
}

void thread_request_manger::remove(thread_request* request) {
    {
        std::lock_guard lock(registry().mutex);
        auto it = std::find(requests_.begin(), requests_.end(), request);
        if (it == requests_.end()) return;
        requests_.erase(it);
        if (std::find(requests_.begin(), requests_.end(), request) == requests_.end())
            request->manager_ = nullptr;
        const remove_funct leave(this, &thread_request_manger::remove, request);
        request->hook.disconnect(leave);
        request->arrived.disconnect(leave);
    }
    registry().left.notify_all();
}

bool thread_request_manger::has_requests() const {
    std::lock_guard lock(registry().mutex);
    return !requests_.empty();
}

void thread_request_manger::cancel_all_and_wait() {
    shutting_down.set(true);
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    std::unique_lock lock(registry().mutex);
    const std::vector<thread_request*> listed = requests_;
    for (thread_request* request : listed) {
        // A cancelled_event handler may have destroyed a later request.
        if (std::find(requests_.begin(), requests_.end(), request) == requests_.end()) continue;
        if (!request->cancelled.value) request->cancel();
    }
    if (is_main_thread()) return;
    registry().left.wait_until(lock, deadline, [&] { return requests_.empty(); });
}

}  // namespace osb
