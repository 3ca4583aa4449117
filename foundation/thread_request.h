// Thread requests: units of work that run on the caller's thread or on a thread of their own,
// report progress from 0 to 100, can be cancelled from any thread, and, when run on their own
// thread, come back to the main loop as envelopes; and the process-wide list of live requests
// that cancels them all at shut-down.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/envelope.h"
#include "foundation/event.h"
#include "foundation/property.h"
#include "foundation/shared_property.h"

namespace osb {

// The result of a request: code 0 for success. Subclasses add what their requests return.
class thread_reponse {
  public:
    virtual ~thread_reponse() = default;
    property<int> code{0};
};

class thread_request_manger;

// Subclasses override execute: call the base first, do the work (testing cancelled between
// steps, setting progress), set the result's code and return it.
class thread_request : public envelope {
  public:
    thread_request();
    // When done is false: the envelope's cancel. Any thread.
    void cancel() override;
    // Registered with a manager: leaves its list. Started on its own thread: waits until that
    // thread has let go of the request (cancel first, or the wait lasts the whole execute).
    // That wait comes after a subclass's own members are gone: an owner destroying a request
    // that its thread may still be executing calls wait_for_thread first. Once the thread has
    // handed the request to the main loop, destroying it is safe at any moment: a delivery still
    // to come is passed over, one under way on the main loop is waited for (so destroy it off
    // the main loop only when no completed handler needs a subclass's members).
    ~thread_request() override;
    // queued := true, done and cancelled := false; joins the process-wide manager's list.
    virtual void submit();
    // A new result with code 0; called on the caller's own thread (not by start_thread) it
    // also clears cancelled. The caller owns what it returns; the request's own thread keeps it.
    virtual std::unique_ptr<thread_reponse> execute();

    // Runs execute on a new detached thread; when not cancelled it keeps the result, sets
    // done and posts the request to the main loop, where completed fires (cancelled_event
    // when it was cancelled meanwhile) unless the request was destroyed first. Cancelled before
    // or during execute, or the main loop gone: nothing arrives, and an auto_delete request is
    // deleted on its thread. False when no thread could start.
    [[nodiscard]] bool start_thread();
    // Returns once the request's own thread no longer touches it: the thread has ended after a
    // cancel, or has handed a done request to the main loop. At once when none was started.
    void wait_for_thread();
    // The kept result once done, else null. The request owns it.
    thread_reponse* get_result() const;

    event completed;
    event hook;  // never fired here; the manager listens to it
    shared_pbool done{false};
    property<float> progress{0.0f};
    pbool queued{false};
    bool own_thread = false;
    std::unique_ptr<thread_reponse> result;

  private:
    friend class thread_request_manger;

    // What the request's thread and the main loop's delivery share with the request: they
    // reach the request only through it, and only while it lives.
    struct hand_over;

    void on_arrived();
    void thread_body();
    // The own thread's last touch of the request's members.
    void let_go();

    thread_request_manger* manager_ = nullptr;  // the list holding this request (registry lock)
    std::mutex thread_mutex_;
    std::condition_variable thread_left_;
    bool thread_inside_ = false;
    std::shared_ptr<hand_over> hand_over_;
};

// Gives up the rest of the calling thread's time slice.
void thread_yield();

// The list of live requests. The last one constructed is the process-wide one; a destroyed
// manager leaves that place and lets go of the requests it holds. Every operation is safe from
// any thread; cancelled_event handlers run during cancel_all_and_wait with the list locked, so
// they must not wait for the main loop.
class thread_request_manger {
  public:
    thread_request_manger();
    virtual ~thread_request_manger();
    thread_request_manger(const thread_request_manger&) = delete;
    thread_request_manger& operator=(const thread_request_manger&) = delete;

    // The process-wide manager, or null.
    static thread_request_manger* instance();

    // Listens to the request's hook and arrived events (arrived leaves the list) and appends it.
    void add(thread_request* request);
    // Takes the request out of the list and stops listening to it; nothing when not listed.
    void remove(thread_request* request);
    [[nodiscard]] bool has_requests() const;
    // shutting_down := true, then cancels every listed request not yet cancelled. Off the
    // main loop it then sleeps until the list is empty or wait_limit has passed (steady
    // clock); on the main loop, which delivers the requests, it returns without waiting.
    void cancel_all_and_wait();

    pbool shutting_down{false};
    std::chrono::steady_clock::duration wait_limit = std::chrono::seconds(40);

  private:
    std::vector<thread_request*> requests_;
};

}  // namespace osb
