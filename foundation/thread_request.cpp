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

thread_request::thread_request() = default;

thread_request::~thread_request() {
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
        let_go();
        // From here the main loop owns the delivery (and the deletion, with auto_delete).
        post_to_main_thread(this);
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
