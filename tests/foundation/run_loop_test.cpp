// The FIFO run loop: order, waiting hand-over, inline calls on its own thread, exceptions,
// quitting with waiters queued, and timers: many at once in the order they fall due, cancelled
// ones (also by a timer due at the same moment) and timers set again and again.
#include "foundation/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <random>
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

// Counts timer calls on the loop's thread; the test waits (bounded) for a number of them.
class fired_log {
  public:
    void add(int what) {
        {
            std::lock_guard lock(mutex_);
            order_.push_back(what);
        }
        changed_.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return order_.size() >= count; });
    }
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> order_;
};

TEST(RunLoop, ManyTimersFireInTheOrderTheyFallDue) {
    // Due times a few milliseconds apart, added in a shuffled order; each timer's due time is
    // known to lie between the clock before and after it was added, so the order checked is
    // the one the loop must keep however slowly this thread ran.
    constexpr int count = 300;
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(43));
    struct window {
        run_loop::clock::time_point earliest, latest;
    };
    std::vector<window> due(count);
    fired_log fired;  // outlives the loop, whose thread may still be telling it
    run_loop loop;
    for (int i : order) {
        const auto interval = std::chrono::milliseconds(2 * i);
        due[i].earliest = run_loop::clock::now() + interval;
        ASSERT_NE(loop.add_timer(interval, false, [&fired, i] { fired.add(i); }), 0u);
        due[i].latest = run_loop::clock::now() + interval;
    }
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(fired.wait_for(count));
    const std::vector<int> seen = fired.order();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < count; ++i) ASSERT_EQ(sorted[i], i) << "each fired once";
    for (int k = 1; k < count; ++k) {
        // The later call cannot belong to a timer that surely fell due before the earlier one.
        EXPECT_FALSE(due[seen[k]].latest < due[seen[k - 1]].earliest)
            << seen[k - 1] << " fired before " << seen[k];
    }
}

TEST(RunLoop, TimersDueAtOnceFireInTheOrderTheyWereAddedAndMayCancelEachOther) {
    fired_log fired;  // outlives the loop, whose thread may still be telling it
    run_loop loop;
    std::vector<run_loop::timer_id> ids(50);
    for (int i = 0; i < 50; ++i) {
        ids[i] = loop.add_timer(0ms, false, [&, i] {
            fired.add(i);
            // The first cancels the second, which is due already too.
            if (i == 0) loop.cancel_timer(ids[1]);
        });
    }
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(fired.wait_for(49));
    ASSERT_TRUE(loop.post_and_wait([] {}));
    std::vector<int> expected(49);
    std::iota(expected.begin() + 1, expected.end(), 2);
    EXPECT_EQ(fired.order(), expected);
}

TEST(RunLoop, CancelledTimersAmongManyNeverFire) {
    fired_log fired;  // outlives the loop, whose thread may still be telling it
    run_loop loop;
    std::vector<run_loop::timer_id> ids;
    for (int i = 0; i < 400; ++i) {
        ids.push_back(loop.add_timer(std::chrono::milliseconds(i % 40), false,
                                     [&fired, i] { fired.add(i); }));
    }
    for (int i = 0; i < 400; i += 3) loop.cancel_timer(ids[i]);
    // A last timer due after all of them: once it has fired, every other one had its turn.
    ASSERT_NE(loop.add_timer(60ms, false, [&fired] { fired.add(-1); }), 0u);
    ASSERT_TRUE(loop.start());
    const std::size_t kept = 400 - (400 + 2) / 3 + 1;
    ASSERT_TRUE(fired.wait_for(kept));
    ASSERT_TRUE(loop.post_and_wait([] {}));
    const std::vector<int> seen = fired.order();
    ASSERT_EQ(seen.size(), kept);
    EXPECT_EQ(seen.back(), -1);
    for (int i : seen) EXPECT_TRUE(i < 0 || i % 3 != 0) << i << " was cancelled";
}

TEST(RunLoop, TimersSetAgainFireOnlyAtTheirNewTime) {
    fired_log fired;  // outlives the loop, whose thread may still be telling it
    run_loop loop;
    ASSERT_TRUE(loop.start());
    // A deadline moved again and again (cancelled and added anew) from a repeating timer's
    // ticks: the far ones it replaces never fire, the last one does.
    std::atomic<run_loop::timer_id> deadline{loop.add_timer(1h, false, [&] { fired.add(-2); })};
    std::atomic<int> ticks{0};
    std::atomic<run_loop::timer_id> repeating{0};
    repeating = loop.add_timer(1ms, true, [&] {
        loop.cancel_timer(deadline);
        const int tick = ++ticks;
        if (tick < 300) {
            deadline = loop.add_timer(1h, false, [&] { fired.add(-2); });
            return;
        }
        loop.cancel_timer(repeating);
        deadline = loop.add_timer(1ms, false, [&fired, tick] { fired.add(tick); });
    });
    ASSERT_TRUE(fired.wait_for(1));
    ASSERT_TRUE(loop.post_and_wait([] {}));
    EXPECT_EQ(fired.order(), (std::vector<int>{300}));
    EXPECT_EQ(ticks.load(), 300);
}

}  // namespace
}  // namespace osb
