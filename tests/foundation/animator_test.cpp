// Tests of the animation clock and osb::animator on a clock the test moves: the frames of a
// plain run, ping-pong, repetitions, a delay, animate during a run, the runs that have no
// frames, the end exactly on the targets, and leaving the clock.
#include "foundation/animator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/animation_clock.h"
#include "foundation/run_loop.h"
#include "tests/foundation/fake_time.h"

namespace osb {
namespace {

// Records each updated signal as the frame and the first value at that moment, and counts the
// started and finished signals.
struct run_tape {
    std::vector<int> frames;    // current_frame at each update
    std::vector<float> firsts;  // values[0] at each update
    int started = 0;
    int finished = 0;
    animator* a = nullptr;
    void on_updated() {
        frames.push_back(a->current_frame);
        // A run over no values records 0 here rather than reading past the end.
        firsts.push_back(a->values.empty() ? 0 : a->values[0]);
    }
    void on_started() { ++started; }
    void on_finished() { ++finished; }
    // Must be called before animate, so that the started signal of the first run is counted.
    void listen(animator& target) {
        a = &target;
        target.updated.connect(funct<run_tape>(this, &run_tape::on_updated));
        target.started.connect(funct<run_tape>(this, &run_tape::on_started));
        target.finished.connect(funct<run_tape>(this, &run_tape::on_finished));
    }
};

// A clock at 15 frames per second, a time source, an animator moving one value from 0 to 100.
struct animation_fixture {
    // Declared before anim, because members are built in declaration order and anim is built from
    // the clock and the time source.
    animation_clock clock;
    test::fake_time time{5000.0};
    animator anim{clock, time};
    run_tape tape;
    double begin = 0;

    animation_fixture() {
        // Installing sets the clock to 15 frames per second, which every frame count in these
        // tests assumes.
        clock.install();
        tape.listen(anim);
    }
    // Order matters: the start values are captured first, then the targets are put in values, so
    // animate runs from the captured starts toward the values it finds.
    void animate_to(std::vector<float> from, std::vector<float> to) {
        anim.values = std::move(from);
        anim.capture_starts();
        anim.values = std::move(to);
        // Taken before animate, so each tick time is measured from the start of the run.
        begin = time.seconds();
        anim.animate();
    }
    // Ticks at frame k (a hair past k / 15 s after the start) until the run finishes or
    // most_ticks is reached; the number of ticks.
    int tick_until_finished(int most_ticks = 1000) {
        int k = 0;
        while (anim.running.value && k < most_ticks) {
            ++k;
            // The 1e-5 s past each frame boundary keeps rounding in the frame computation from
            // landing on k - 1.
            time.set(begin + k / 15.0 + 1e-5);
            tick_clock(clock);
        }
        return k;
    }
};

std::vector<int> counting(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// The default duration of 1.5 s at 15 fps gives 22.5, rounded up to 23 frames. The expected values
// below show progress that grows in step with the frame under easing 0.
TEST(Animator, PlainRunHas23FramesAndStopsAtFrame23) {
    animation_fixture f;
    f.anim.easing = easing_function(0);
    f.animate_to({0}, {100});
    EXPECT_EQ(f.anim.total_frames, 23);  // ceil(15 * 1.5)
    EXPECT_TRUE(f.anim.animating.value);
    EXPECT_EQ(f.tape.started, 1);
    EXPECT_EQ(f.anim.values[0], 0);
    EXPECT_EQ(f.tick_until_finished(), 23);
    std::vector<int> expected = counting(1, 22);
    expected.push_back(23);  // the stop
    EXPECT_EQ(f.tape.frames, expected);
    // Update 10 is frame 11, so the value is 100 * 11 / 23, about 47.83.
    EXPECT_NEAR(f.tape.firsts[10], 100.0 * 11 / 23, 1e-3);
    EXPECT_EQ(f.anim.values[0], 100);
    EXPECT_EQ(f.tape.finished, 1);
    EXPECT_FALSE(f.anim.animating.value);
    EXPECT_FALSE(f.anim.running.value);
    // After the stop the animator is no longer connected to the clock's tick.
    EXPECT_EQ(f.clock.tick.count(), 0);
}

TEST(Animator, PingPongGoesToTheTargetsAndBack) {
    animation_fixture f;
    f.anim.easing = easing_function(0);
    f.anim.ping_pong.set(true);
    f.animate_to({0}, {120});
    // Each leg gets half of 22.5 frames, rounded up to 12. The run takes 12 ticks forward, 10 back
    // (frames 11 to 2), and the stop, for 23 ticks in all.
    EXPECT_EQ(f.anim.total_frames, 12);  // ceil(22.5 / 2)
    EXPECT_EQ(f.tick_until_finished(), 23);
    // Forward to frame 12 (the target), back to frame 2, then the stop on the target.
    std::vector<int> expected = counting(1, 12);
    for (int frame = 11; frame >= 2; --frame) expected.push_back(frame);
    expected.push_back(12);
    EXPECT_EQ(f.tape.frames, expected);
    EXPECT_FLOAT_EQ(f.tape.firsts[11], 120);
    // Index 21 is frame 2 on the way back: 120 * 2 / 12 = 20.
    EXPECT_FLOAT_EQ(f.tape.firsts[21], 20);  // frame 2 of 12 on the way back
    EXPECT_EQ(f.anim.values[0], 120);
}

TEST(Animator, RepetitionsStartEachCycleAgain) {
    animation_fixture f;
    f.anim.easing = easing_function(0);
    f.anim.repeat_count.set(3);
    f.animate_to({0}, {80});
    // Each of the 3 cycles gets 22.5 / 3 = 7.5 frames, rounded up to 8. A new cycle starts at
    // frame 0, and the last tick is the stop at frame 8.
    EXPECT_EQ(f.anim.total_frames, 8);  // ceil(22.5 / 3)
    EXPECT_EQ(f.tick_until_finished(), 23);
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4,
                                       5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 8};
    EXPECT_EQ(f.tape.frames, expected);
}

TEST(Animator, DelayHoldsTheValuesAtTheirStarts) {
    animation_fixture f;
    f.anim.easing = easing_function(0);
    f.anim.delay.set(1.0);
    f.animate_to({0}, {100});
    // 15 ticks within the delay (the last one at 1 s plus a hair moves frame 0), then 23.
    EXPECT_EQ(f.tick_until_finished(), 15 + 23);
    EXPECT_EQ(f.tape.frames.front(), 0);
    EXPECT_EQ(f.tape.frames.size(), 24u);
    EXPECT_EQ(f.anim.values[0], 100);
}

TEST(Animator, AnimateDuringARunRestartsFromTheStarts) {
    animation_fixture f;
    f.anim.easing = easing_function(0);
    f.animate_to({0, 5}, {100, 5});
    for (int k = 1; k <= 5; ++k) {
        f.time.set(f.begin + k / 15.0 + 1e-5);
        tick_clock(f.clock);
    }
    EXPECT_GT(f.anim.values[0], 0);
    // New targets while the run is going. The starts stay the ones captured earlier, so the first
    // value jumps back to 0.
    f.anim.values = {50, 5};
    f.begin = f.time.seconds();
    f.anim.animate();
    EXPECT_EQ(f.anim.values[0], 0);      // back on its start
    EXPECT_EQ(f.clock.tick.count(), 1);  // connected once
    // The interrupted run emits no finished signal; only the second run does.
    EXPECT_EQ(f.tape.started, 2);
    EXPECT_EQ(f.tick_until_finished(), 23);
    EXPECT_EQ(f.anim.values[0], 50);
    EXPECT_EQ(f.anim.values[1], 5);  // no change: never touched
    EXPECT_EQ(f.tape.finished, 1);
}

TEST(Animator, StopLeavesEveryValueExactlyOnItsTarget) {
    // Under every easing, the stop writes the exact targets rather than an eased value near them.
    // A value whose start equals its target stays the same.
    for (int index = 0; index < easing_count; ++index) {
        SCOPED_TRACE(index);
        animation_fixture f;
        f.anim.easing = easing_function(index);
        f.animate_to({0, 3.5f, -7}, {1000, 3.5f, 12.25f});
        f.tick_until_finished();
        EXPECT_EQ(f.anim.values, (std::vector<float>{1000, 3.5f, 12.25f}));
    }
}

// The frame count is ceil(fps * duration / repeats). A duration or fps that is zero, negative or
// NaN gives 0 frames. A repeat count of zero or below counts as 1. The product 1e300 * 15 is
// clamped to the largest int.
TEST(Animator, RunsWithoutFramesEndAtOnce) {
    struct setting {
        const char* label;
        int fps;
        double duration;
        int repeats;
        int total;
    };
    const std::vector<setting> settings = {
        {"no duration", 15, 0, 1, 0},
        {"a negative duration", 15, -2, 1, 0},
        {"a duration that is not a number", 15, std::nan(""), 1, 0},
        {"no frames per second (a clock never installed)", 0, 1.5, 1, 0},
        {"negative frames per second", -15, 1.5, 1, 0},
        {"a repeat count of 0 counts as 1", 15, 1.5, 0, 23},
        {"a negative repeat count counts as 1", 15, 1.5, -4, 23},
        {"a huge duration stays in int range", 15, 1e300, 1, 2147483647},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.label);
        animation_fixture f;
        f.anim.easing = easing_function(16);
        // Set after install, so it replaces the 15 fps that install gave.
        f.clock.frames_per_second.set(s.fps);
        f.anim.duration.set(s.duration);
        f.anim.repeat_count.set(s.repeats);
        f.animate_to({1}, {9});
        EXPECT_EQ(f.anim.total_frames, s.total);
        // A run with no frames ends inside animate: it puts the targets in place, emits finished,
        // and never connects to the tick.
        if (s.total == 0) {
            EXPECT_FALSE(f.anim.running.value);
            EXPECT_FALSE(f.anim.animating.value);
            EXPECT_EQ(f.tape.finished, 1);
            EXPECT_EQ(f.anim.values[0], 9);
            EXPECT_EQ(f.clock.tick.count(), 0);
        } else {
            EXPECT_TRUE(f.anim.running.value);
            for (int k = 1; k <= 3; ++k) {
                f.time.set(f.begin + k / 15.0 + 1e-5);
                tick_clock(f.clock);
            }
            EXPECT_GE(f.anim.values[0], 1);
            EXPECT_LE(f.anim.values[0], 9);
        }
    }
}

TEST(Animator, DisabledAnimatorIgnoresTicks) {
    animation_fixture f;
    f.animate_to({0}, {10});
    // A disabled animator reports no updates for a tick, even well into the run.
    f.anim.enabled.set(false);
    f.time.advance(0.5);
    tick_clock(f.clock);
    EXPECT_TRUE(f.tape.frames.empty());
}

TEST(Animator, ResetStopsTheRunAndRestoresTheDefaults) {
    animation_fixture f;
    f.anim.delay.set(2);
    f.anim.duration.set(9);
    f.anim.ping_pong.set(true);
    f.anim.repeat_count.set(4);
    f.anim.easing = easing_function(0);
    f.animate_to({0}, {10});
    // Reset stops the run with a finished signal and leaves the value on its target. The tests
    // below expect the defaults: 1.5 s duration, repeat count 1, easing 6, 15 total frames, frame
    // 0.
    f.anim.reset();
    EXPECT_EQ(f.tape.finished, 1);
    EXPECT_EQ(f.anim.values[0], 10);
    EXPECT_EQ(f.anim.delay.value, 0);
    EXPECT_EQ(f.anim.duration.value, 1.5);
    EXPECT_FALSE(f.anim.ping_pong.value);
    EXPECT_EQ(f.anim.repeat_count.value, 1);
    EXPECT_EQ(f.anim.easing, easing_function(6));
    EXPECT_EQ(f.anim.total_frames, 15);
    EXPECT_EQ(f.anim.current_frame, 0);
}

TEST(Animator, DestroyedWhileRunningLeavesTheClock) {
    animation_clock clock;
    clock.install();
    test::fake_time time;
    {
        animator anim(clock, time);
        anim.values = {0};
        anim.capture_starts();
        anim.values = {1};
        anim.animate();
        EXPECT_EQ(clock.tick.count(), 1);
    }
    // Destroying a running animator takes it off the clock's tick.
    EXPECT_EQ(clock.tick.count(), 0);
    time.advance(0.5);
    tick_clock(clock);  // would call into the destroyed animator
}

struct counter {
    int n = 0;
    void hit() { ++n; }
};

// A clock that was never installed runs at 0 fps. Listeners on after_tick fire once, on the next
// tick only, and are then disconnected.
TEST(AnimationClock, TickFiresTickThenOneShotAfterTick) {
    animation_clock clock;
    counter ticks;
    counter afters;
    clock.tick.connect(funct<counter>(&ticks, &counter::hit));
    clock.after_tick.connect(funct<counter>(&afters, &counter::hit));
    EXPECT_EQ(clock.frames_per_second.value, 0);
    tick_clock(clock);
    tick_clock(clock);
    EXPECT_EQ(ticks.n, 2);
    EXPECT_EQ(afters.n, 1);  // disconnected after the first frame
}

// The newest clock built becomes the process-wide instance. Install makes a clock the instance
// again and sets it to 15 fps. Destroying a clock that is not the instance changes nothing;
// destroying the instance leaves none.
TEST(AnimationClock, ProcessWideClockIsRegisteredAndUnregistered) {
    auto first = std::make_unique<animation_clock>();
    EXPECT_EQ(animation_clock_instance(), first.get());
    counter ticks;
    first->tick.connect(funct<counter>(&ticks, &counter::hit));
    {
        animation_clock second;
        EXPECT_EQ(animation_clock_instance(), &second);
        first->install();
        EXPECT_EQ(animation_clock_instance(), first.get());
        EXPECT_EQ(first->frames_per_second.value, 15);
        // With no argument, the process-wide instance is ticked.
        tick_clock();
        EXPECT_EQ(ticks.n, 1);
    }
    EXPECT_EQ(animation_clock_instance(), first.get());
    first.reset();
    EXPECT_EQ(animation_clock_instance(), nullptr);
    tick_clock();  // no clock: nothing
}

// The frame driver ticks the clock from a run loop's repeating timer; the test waits for the
// ticks it counts, not for a time.
TEST(AnimationClock, FrameDriverTicksFromTheRunLoop) {
    run_loop loop;
    animation_clock clock;
    // At 200 fps the five ticks the test waits for arrive quickly.
    clock.frames_per_second.set(200);
    std::mutex m;
    std::condition_variable cv;
    int ticks = 0;
    struct relay {
        std::mutex* m;
        std::condition_variable* cv;
        int* ticks;
        // Ticks arrive on the run loop's thread, so the count is guarded by the mutex the test
        // thread waits on.
        void hit() {
            std::lock_guard lock(*m);
            ++*ticks;
            cv->notify_all();
        }
    } r{&m, &cv, &ticks};
    clock.tick.connect(funct<relay>(&r, &relay::hit));
    auto driver = std::make_unique<animation_frame_driver>(loop, clock);
    ASSERT_TRUE(loop.start());
    {
        std::unique_lock lock(m);
        // The 60 s limit only keeps a broken driver from hanging the test; the wait ends as soon
        // as five ticks have been counted.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ticks >= 5; }));
    }
    EXPECT_TRUE(driver->running());
    // The driver is destroyed on the loop's own thread, where its timer runs, and the test waits
    // until that has happened.
    ASSERT_TRUE(loop.post_and_wait([&] { driver.reset(); }));
    loop.quit();

    clock.frames_per_second.set(0);
    run_loop idle;
    // At 0 fps the driver does not start, and the idle loop never needs to be started for this
    // check.
    animation_frame_driver none(idle, clock);
    EXPECT_FALSE(none.running());
}

}  // namespace
}  // namespace osb
