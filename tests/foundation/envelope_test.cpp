// Envelopes handed to a real run loop registered as the main loop: delivery, cancelled and
// auto-delete envelopes, posting from the main loop itself, no main loop, and a loop that quits
// while a worker waits.
#include "foundation/envelope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace osb {
namespace {

// Counts its arrivals and its destruction; remembers the thread it arrived on.
class counted_envelope : public envelope {
  public:
    explicit counted_envelope(std::atomic<int>& destroyed) : destroyed_(destroyed) {
        arrived.connect(funct<counted_envelope>(this, &counted_envelope::on_arrived));
    }
    ~counted_envelope() override { ++destroyed_; }

    void on_arrived() {
        ++arrivals;
        arrival_thread = std::this_thread::get_id();
    }

    int arrivals = 0;
    std::thread::id arrival_thread;

  private:
    std::atomic<int>& destroyed_;
};

// A run loop on a thread of its own, registered as the main loop.
struct main_loop_fixture : ::testing::Test {
    main_loop_fixture() { EXPECT_TRUE(loop.start()); }
    run_loop loop;
    main_loop_registration registration{loop};
    std::atomic<int> destroyed{0};
};

std::thread::id loop_thread(run_loop& loop) {
    std::thread::id id;
    EXPECT_TRUE(loop.post_and_wait([&] { id = std::this_thread::get_id(); }));
    return id;
}

using EnvelopeOnMainLoop = main_loop_fixture;

TEST_F(EnvelopeOnMainLoop, AWorkerWaitsUntilArrivedFiredOnTheMainLoop) {
    auto* e = new counted_envelope(destroyed);
    e->auto_delete = false;
    std::thread worker([&] { post_to_main_thread(e); });
    worker.join();
    // The worker returned, so the main loop has fired arrived.
    EXPECT_EQ(e->arrivals, 1);
    EXPECT_EQ(e->arrival_thread, loop_thread(loop));
    EXPECT_FALSE(is_main_thread());

    // Still valid after delivery, and can be posted again.
    std::thread again([&] { post_to_main_thread(e); });
    again.join();
    EXPECT_EQ(e->arrivals, 2);
    EXPECT_EQ(destroyed, 0);
    delete e;
}

TEST_F(EnvelopeOnMainLoop, AutoDeleteAfterEveryHandlerReturned) {
    struct later_handler {
        void on_arrived() { saw_destroyed = *destroyed; }
        std::atomic<int>* destroyed;
        int saw_destroyed = -1;
    } later{&destroyed};
    auto* e = new counted_envelope(destroyed);
    e->arrived.connect(funct<later_handler>(&later, &later_handler::on_arrived));
    std::thread worker([&] { post_to_main_thread(e); });
    worker.join();
    EXPECT_EQ(later.saw_destroyed, 0);  // the last handler ran before deletion
    EXPECT_EQ(destroyed, 1);
}

TEST_F(EnvelopeOnMainLoop, CancelledEnvelopeFiresNothingAndIsStillDeleted) {
    for (bool auto_delete : {true, false}) {
        SCOPED_TRACE(auto_delete);
        destroyed = 0;
        auto* e = new counted_envelope(destroyed);
        e->auto_delete = auto_delete;
        int cancellations = 0;
        struct counter {
            void on_cancel() { ++*n; }
            int* n;
        } count{&cancellations};
        e->cancelled_event.connect(funct<counter>(&count, &counter::on_cancel));
        e->cancel();
        EXPECT_TRUE(e->cancelled.value);
        EXPECT_EQ(cancellations, 1);
        std::thread worker([&] { post_to_main_thread(e); });
        worker.join();
        EXPECT_EQ(destroyed, auto_delete ? 1 : 0);
        if (!auto_delete) {
            EXPECT_EQ(e->arrivals, 0);
            delete e;
        }
    }
}

TEST_F(EnvelopeOnMainLoop, PostingFromTheMainLoopDeliversAtOnce) {
    auto* e = new counted_envelope(destroyed);
    e->auto_delete = false;
    int arrivals_after_post = -1;
    bool on_main = false;
    EXPECT_TRUE(loop.post_and_wait([&] {
        on_main = is_main_thread();
        post_to_main_thread(e);
        arrivals_after_post = e->arrivals;
    }));
    EXPECT_TRUE(on_main);
    EXPECT_EQ(arrivals_after_post, 1);
    delete e;
}

TEST_F(EnvelopeOnMainLoop, AThrowingHandlerStillLeavesTheEnvelopeDeletedOnce) {
    struct thrower {
        void on_arrived() { throw 1; }
    } t;
    auto* e = new counted_envelope(destroyed);
    e->arrived.connect(funct<thrower>(&t, &thrower::on_arrived));
    std::thread worker([&] { post_to_main_thread(e); });
    worker.join();
    EXPECT_EQ(destroyed, 1);
}

TEST(EnvelopeWithoutMainLoop, ReturnsAtOnceUnfiredAndDeletesAnAutoDeleteEnvelope) {
    std::atomic<int> destroyed{0};
    EXPECT_FALSE(is_main_thread());
    auto* kept = new counted_envelope(destroyed);
    kept->auto_delete = false;
    post_to_main_thread(kept);
    EXPECT_EQ(kept->arrivals, 0);
    delete kept;
    EXPECT_EQ(destroyed, 1);

    post_to_main_thread(new counted_envelope(destroyed));
    EXPECT_EQ(destroyed, 2);
    post_to_main_thread(nullptr);

    // A registered loop that has quit delivers nothing either.
    run_loop quitted;
    main_loop_registration registration(quitted);
    quitted.quit();
    post_to_main_thread(new counted_envelope(destroyed));
    EXPECT_EQ(destroyed, 3);
}

TEST(EnvelopeWithoutMainLoop, LoopQuittingWhileAWorkerWaitsReleasesIt) {
    std::atomic<int> destroyed{0};
    run_loop loop;
    main_loop_registration registration(loop);
    EXPECT_TRUE(loop.start());
    // The main loop is held in a task until the worker is about to post; the task then quits
    // the loop, which drops the queued delivery and tells the worker.
    std::mutex m;
    std::condition_variable cv;
    bool posting = false;
    EXPECT_TRUE(loop.post([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return posting; });
        lock.unlock();
        std::this_thread::yield();
        loop.quit();
    }));
    auto* e = new counted_envelope(destroyed);
    std::thread worker([&] {
        {
            std::lock_guard lock(m);
            posting = true;
        }
        cv.notify_all();
        post_to_main_thread(e);
    });
    worker.join();
    EXPECT_EQ(destroyed, 1);  // never fired (it would have counted before), deleted by the poster
}

}  // namespace
}  // namespace osb
