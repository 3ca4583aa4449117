// Thread requests with a real run loop registered as the main loop: running on the caller's
// thread and on a thread of their own, cancelled before and during execute, delivery and
// auto-delete, and the manager's list, its cancel_all_and_wait and its destruction.
#include "foundation/thread_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace osb {
namespace {

using namespace std::chrono_literals;

// What a test request reports, and waits between it and the test.
struct request_log {
    std::mutex m;
    std::condition_variable cv;
    int executions = 0;
    int completions = 0;
    int cancellations = 0;
    int destroyed = 0;
    bool executing = false;
    bool released = false;
    std::thread::id execute_thread;
    std::thread::id completed_thread;

    template <class P>
    void wait(P ready) {
        std::unique_lock lock(m);
        cv.wait(lock, ready);
    }
    // Notifies under the lock, so that a waiter that saw the change may destroy the log.
    template <class F>
    void change(F f) {
        std::lock_guard lock(m);
        f();
        cv.notify_all();
    }
    void release() {
        change([&] { released = true; });
    }
};

// Records what happens to it; with `hold`, its execute waits until released.
class test_request : public thread_request {
  public:
    test_request(request_log& log, bool hold) : log_(log), hold_(hold) {
        completed.connect(funct<test_request>(this, &test_request::on_completed));
        cancelled_event.connect(funct<test_request>(this, &test_request::on_cancelled));
    }
    ~test_request() override {
        log_.change([&] { ++log_.destroyed; });
    }

    std::unique_ptr<thread_reponse> execute() override {
        auto made = thread_request::execute();
        log_.change([&] {
            ++log_.executions;
            log_.executing = true;
            log_.execute_thread = std::this_thread::get_id();
        });
        if (hold_) log_.wait([&] { return log_.released; });
        if (cancelled.value) return made;
        progress.set(100.0f);
        made->code.set(1);
        return made;
    }

  private:
    void on_completed() {
        log_.change([&] {
            ++log_.completions;
            log_.completed_thread = std::this_thread::get_id();
        });
    }
    // Also frees a held execute: the request was cancelled.
    void on_cancelled() {
        log_.change([&] {
            ++log_.cancellations;
            log_.released = true;
        });
    }

    request_log& log_;
    bool hold_;
};

// A run loop on its own thread registered as the main loop, and a manager.
struct ThreadRequest : ::testing::Test {
    ThreadRequest() { EXPECT_TRUE(loop.start()); }
    std::thread::id loop_thread() {
        std::thread::id id;
        EXPECT_TRUE(loop.post_and_wait([&] { id = std::this_thread::get_id(); }));
        return id;
    }
    // Every task posted so far, deliveries among them, has run.
    void flush_main_loop() {
        EXPECT_TRUE(loop.post_and_wait([] {}));
    }
    // Returns once every request has left the manager's list (deleted on its own thread).
    bool all_left() {
        manager.wait_limit = 1h;
        manager.cancel_all_and_wait();
        return !manager.has_requests();
    }

    run_loop loop;
    main_loop_registration registration{loop};
    thread_request_manger manager;
    request_log log;
};

TEST_F(ThreadRequest, RunsOnItsOwnThreadAndCompletesOnTheMainLoop) {
    auto request = std::make_unique<test_request>(log, false);
    request->auto_delete = false;
    request->submit();
    EXPECT_TRUE(request->queued.value);
    EXPECT_TRUE(manager.has_requests());
    ASSERT_TRUE(request->start_thread());
    log.wait([&] { return log.completions == 1; });
    EXPECT_EQ(log.completed_thread, loop_thread());
    EXPECT_NE(log.execute_thread, loop_thread());
    EXPECT_NE(log.execute_thread, std::this_thread::get_id());
    EXPECT_TRUE(request->done.value);
    EXPECT_EQ(request->progress.value, 100.0f);
    ASSERT_NE(request->get_result(), nullptr);
    EXPECT_EQ(request->get_result()->code.value, 1);
    EXPECT_EQ(log.cancellations, 0);
    // start_thread after submit let go of the manager's arrived functor: the request leaves
    // the list only when it is destroyed.
    EXPECT_TRUE(manager.has_requests());
    // A done request cannot be cancelled.
    request->cancel();
    EXPECT_FALSE(request->cancelled.value);
    EXPECT_EQ(log.cancellations, 0);
    request.reset();
    EXPECT_FALSE(manager.has_requests());
}

TEST_F(ThreadRequest, AnAutoDeleteRequestIsDeletedOnTheMainLoopAfterCompleted) {
    auto* request = new test_request(log, false);
    request->submit();
    ASSERT_TRUE(request->start_thread());
    log.wait([&] { return log.destroyed == 1; });
    flush_main_loop();  // the deletion has ended
    EXPECT_EQ(log.completions, 1);
    EXPECT_FALSE(manager.has_requests());
}

// The request's thread has ended its work and handed the request over, and the main loop is
// held before it delivers: the owner deletes the request then, from its own thread or from a
// task on the main loop. The delivery that follows finds nothing to deliver.
TEST_F(ThreadRequest, DeletedBetweenItsThreadsEndAndTheDeliveryIsNeverDelivered) {
    for (bool delete_on_main_loop : {false, true}) {
        SCOPED_TRACE(delete_on_main_loop);
        log.change([&] {
            log.destroyed = 0;
            log.completions = 0;
            log.released = false;
        });
        auto* request = new test_request(log, false);
        request->auto_delete = false;
        request->submit();

        // The main loop waits in this task until released; it deletes the request itself when
        // asked to.
        std::mutex gate_mutex;
        std::condition_variable gate_cv;
        bool open = false;
        EXPECT_TRUE(loop.post([&] {
            std::unique_lock lock(gate_mutex);
            gate_cv.wait(lock, [&] { return open; });
            if (delete_on_main_loop) delete request;
        }));

        ASSERT_TRUE(request->start_thread());
        request->wait_for_thread();  // done, and handed over to the held main loop
        EXPECT_TRUE(request->done.value);
        if (!delete_on_main_loop) delete request;
        {
            std::lock_guard lock(gate_mutex);
            open = true;
        }
        gate_cv.notify_all();
        flush_main_loop();  // the delivery has run (or been passed over)
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.completions, 0);
        EXPECT_FALSE(manager.has_requests());
    }
}

// The main loop quits before it delivers: an owned request is left to its owner, who may
// delete it at once; an auto_delete one is deleted by its thread.
TEST(ThreadRequestWithoutDelivery, ALoopThatQuitsDropsTheDeliveryAndTheRequestStaysSafe) {
    for (bool auto_delete : {false, true}) {
        SCOPED_TRACE(auto_delete);
        request_log log;
        run_loop loop;
        main_loop_registration registration{loop};
        loop.quit();  // every post is dropped from now on
        auto* request = new test_request(log, false);
        request->auto_delete = auto_delete;
        ASSERT_TRUE(request->start_thread());
        if (auto_delete) {
            log.wait([&] { return log.destroyed == 1; });
        } else {
            request->wait_for_thread();
            delete request;
        }
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.completions, 0);
    }
}

// Cancels the request from inside start_thread, when it clears cancelled: after that, and
// before the thread exists.
struct cancel_on_clear {
    void on_changed() {
        if (request->cancelled.value || fired) return;
        fired = true;
        request->cancel();
    }
    thread_request* request;
    bool fired = false;
};

TEST_F(ThreadRequest, CancelledBeforeExecuteNeverExecutesNorArrives) {
    for (bool auto_delete : {true, false}) {
        SCOPED_TRACE(auto_delete);
        log.change([&] { log.destroyed = 0; });
        auto* request = new test_request(log, false);
        request->auto_delete = auto_delete;
        request->submit();
        request->cancel();
        cancel_on_clear canceller{request};
        request->cancelled.changed.connect(
            funct<cancel_on_clear>(&canceller, &cancel_on_clear::on_changed));
        ASSERT_TRUE(request->start_thread());
        EXPECT_TRUE(canceller.fired);
        if (auto_delete) {
            log.wait([&] { return log.destroyed == 1; });
        } else {
            request->wait_for_thread();
            delete request;
        }
        EXPECT_TRUE(all_left());
        flush_main_loop();
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.executions, 0);
        EXPECT_EQ(log.completions, 0);
    }
}

TEST_F(ThreadRequest, CancelledDuringExecuteNeverArrives) {
    for (bool auto_delete : {true, false}) {
        SCOPED_TRACE(auto_delete);
        log.change([&] {
            log.destroyed = 0;
            log.executing = false;
            log.released = false;
        });
        auto* request = new test_request(log, true);
        request->auto_delete = auto_delete;
        request->submit();
        ASSERT_TRUE(request->start_thread());
        log.wait([&] { return log.executing; });
        request->cancel();  // its handler releases execute
        if (auto_delete) {
            log.wait([&] { return log.destroyed == 1; });
        } else {
            request->wait_for_thread();
            EXPECT_EQ(log.destroyed, 0);
            delete request;
        }
        EXPECT_TRUE(all_left());
        flush_main_loop();
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.completions, 0);
    }
}

TEST_F(ThreadRequest, ExecuteOnTheCallersThreadClearsCancelledAndKeepsNothing) {
    test_request request(log, false);
    request.auto_delete = false;
    request.submit();
    request.cancel();
    EXPECT_TRUE(request.cancelled.value);
    std::unique_ptr<thread_reponse> made = request.execute();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->code.value, 1);
    EXPECT_FALSE(request.cancelled.value);
    EXPECT_EQ(request.result, nullptr);
    EXPECT_EQ(request.get_result(), nullptr);  // not done
    EXPECT_EQ(log.execute_thread, std::this_thread::get_id());
}

TEST_F(ThreadRequest, ArrivalOnTheMainLoopLeavesTheManagersList) {
    test_request request(log, false);
    request.auto_delete = false;
    request.submit();
    EXPECT_EQ(request.hook.count(), 1);
    EXPECT_EQ(request.arrived.count(), 1);
    std::thread worker([&] { post_to_main_thread(&request); });
    worker.join();
    EXPECT_FALSE(manager.has_requests());
    EXPECT_EQ(request.hook.count(), 0);
}

TEST_F(ThreadRequest, CancelAllAndWaitWithAnEmptyListReturnsAtOnce) {
    manager.wait_limit = 1h;
    manager.cancel_all_and_wait();
    EXPECT_TRUE(manager.shutting_down.value);
}

TEST_F(ThreadRequest, CancelAllAndWaitGivesUpOnARequestThatNeverArrives) {
    test_request never(log, false);
    never.auto_delete = false;
    never.submit();
    manager.wait_limit = 20ms;
    manager.cancel_all_and_wait();
    EXPECT_TRUE(never.cancelled.value);
    EXPECT_EQ(log.cancellations, 1);
    EXPECT_TRUE(manager.has_requests());
    // Already cancelled requests are passed over.
    manager.cancel_all_and_wait();
    EXPECT_EQ(log.cancellations, 1);
}

TEST_F(ThreadRequest, CancelAllAndWaitWakesWhenTheLastRequestLeaves) {
    auto* request = new test_request(log, true);
    request->submit();
    ASSERT_TRUE(request->start_thread());
    log.wait([&] { return log.executing; });
    // No poll: the wait ends when the deleted request leaves the list, long before the limit.
    manager.wait_limit = 1h;
    manager.cancel_all_and_wait();
    EXPECT_FALSE(manager.has_requests());
    log.wait([&] { return log.destroyed == 1; });
    EXPECT_EQ(log.completions, 0);
}

TEST_F(ThreadRequest, CancelAllAndWaitOnTheMainLoopDoesNotWait) {
    test_request never(log, false);
    never.auto_delete = false;
    never.submit();
    manager.wait_limit = 1h;
    EXPECT_TRUE(loop.post_and_wait([&] { manager.cancel_all_and_wait(); }));
    EXPECT_TRUE(never.cancelled.value);
    EXPECT_TRUE(manager.has_requests());
}

TEST(ThreadRequestManager, TheLastConstructedIsTheInstanceAndADestroyedOneLetsGo) {
    request_log log;
    EXPECT_EQ(thread_request_manger::instance(), nullptr);
    {
        // Without a manager, submit sets the flags and registers nothing.
        test_request alone(log, false);
        alone.cancel();
        alone.submit();
        EXPECT_TRUE(alone.queued.value);
        EXPECT_FALSE(alone.done.value);
        EXPECT_FALSE(alone.cancelled.value);
        EXPECT_EQ(alone.hook.count(), 0);
    }
    auto request = std::make_unique<test_request>(log, false);
    auto first = std::make_unique<thread_request_manger>();
    EXPECT_EQ(thread_request_manger::instance(), first.get());
    {
        thread_request_manger second;
        EXPECT_EQ(thread_request_manger::instance(), &second);
        request->submit();
        EXPECT_EQ(request->hook.count(), 1);
        EXPECT_EQ(request->arrived.count(), 1);
        first.reset();  // not the instance: the second stays
        EXPECT_EQ(thread_request_manger::instance(), &second);
    }
    EXPECT_EQ(thread_request_manger::instance(), nullptr);
    EXPECT_EQ(request->hook.count(), 0);
    EXPECT_EQ(request->arrived.count(), 0);
    request.reset();  // after its manager: nothing left to touch
    EXPECT_EQ(log.destroyed, 2);
    thread_yield();
}

}  // namespace
}  // namespace osb
