// The FIFO run loop: order, waiting hand-over, inline calls on its own thread, exceptions,
// quitting with waiters queued, and timers.
#include "foundation/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace osb {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, RunsPostedTasksInOrderOnItsOwnThread) {
    run_loop loop;
    std::vector<int> seen;
    std::thread::id runner;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(loop.post([&, i] {
            seen.push_back(i);
            runner = std::this_thread::get_id();
        }));
    }
    ASSERT_TRUE(loop.start());
    EXPECT_FALSE(loop.start());
    ASSERT_TRUE(loop.post_and_wait([] {}));
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_NE(runner, std::this_thread::get_id());
    EXPECT_FALSE(loop.is_current());
}

TEST(RunLoop, PostAndWaitFromManyThreadsRunsOneTaskAtATime) {
    run_loop loop;
    EXPECT_TRUE(loop.start());
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    int total = 0;  // touched only on the loop's thread
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                EXPECT_TRUE(loop.post_and_wait([&] {
                    int now = ++inside;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    ++total;
                    --inside;
                }));
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(total, 400);
}

TEST(RunLoop, PostAndWaitOnTheLoopsOwnThreadRunsInline) {
    run_loop loop;
    EXPECT_TRUE(loop.start());
    std::vector<int> order;
    ASSERT_TRUE(loop.post_and_wait([&] {
        EXPECT_TRUE(loop.is_current());
        order.push_back(1);
        EXPECT_TRUE(loop.post_and_wait([&] { order.push_back(2); }));
        order.push_back(3);
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, AnExceptionEndsOnlyItsTask) {
    run_loop loop;
    EXPECT_TRUE(loop.start());
    EXPECT_FALSE(loop.post_and_wait([] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(loop.post([] { throw 7; }));
    int after = 0;
    EXPECT_TRUE(loop.post_and_wait([&] { after = 1; }));
    EXPECT_EQ(after, 1);
}

TEST(RunLoop, QuitDropsQueuedTasksAndReleasesTheirWaiters) {
    run_loop loop;
    EXPECT_TRUE(loop.start());
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    EXPECT_TRUE(loop.post([&entered, released] {
        entered.set_value();
        released.wait();
    }));
    entered.get_future().wait();
    bool dropped_ran = false;
    auto waiter = std::async(std::launch::async,
                             [&] { return loop.post_and_wait([&] { dropped_ran = true; }); });
    // The waiter's task is queued behind the blocked one or not yet posted; either way quit
    // must release it with "did not run".
    std::this_thread::sleep_for(20ms);
    loop.quit();
    release.set_value();
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(dropped_ran);
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_FALSE(loop.post_and_wait([] {}));
    EXPECT_EQ(loop.add_timer(1ms, false, [] {}), 0u);
}

TEST(RunLoop, RunOnTheCallingThreadUntilATaskQuits) {
    run_loop loop;
    std::thread::id runner;
    EXPECT_TRUE(loop.post([&] {
        runner = std::this_thread::get_id();
        EXPECT_TRUE(loop.is_current());
        loop.quit();
    }));
    EXPECT_TRUE(loop.run());
    EXPECT_EQ(runner, std::this_thread::get_id());
    EXPECT_FALSE(loop.run());
}

TEST(RunLoop, OneShotAndRepeatingTimersFireUntilCancelled) {
    run_loop loop;
    std::promise<void> once;
    std::atomic<int> ticks{0};
    std::promise<void> three;
    loop.add_timer(1ms, false, [&] { once.set_value(); });
    run_loop::timer_id repeating = 0;
    repeating = loop.add_timer(1ms, true, [&] {
        if (++ticks == 3) {
            loop.cancel_timer(repeating);
            three.set_value();
        }
    });
    EXPECT_TRUE(loop.start());
    once.get_future().wait();
    three.get_future().wait();
    EXPECT_TRUE(loop.post_and_wait([] {}));
    EXPECT_EQ(ticks.load(), 3);
    loop.cancel_timer(repeating);  // already gone: ignored
    loop.cancel_timer(12345);
}

TEST(RunLoop, CancelledTimerNeverFires) {
    run_loop loop;
    std::atomic<bool> fired{false};
    auto id = loop.add_timer(1h, false, [&] { fired = true; });
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(loop.start());
    loop.cancel_timer(id);
    EXPECT_TRUE(loop.post_and_wait([] {}));
    EXPECT_FALSE(fired.load());
}

}  // namespace
}  // namespace osb
