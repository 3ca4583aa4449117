// Tests of osb::stopwatch: runs add up to microsecond precision, the running flag is
// observable, and the log hook accepts its texts.
#include "foundation/stopwatch.h"

#include <gtest/gtest.h>

namespace osb {
namespace {

constexpr double kMicrosecond = 1e-6;

struct flag_counter {
    int changes = 0;
    void on_changed() { ++changes; }
};

TEST(Stopwatch, NewStopwatchIsStoppedAtZero) {
    const stopwatch watch;
    EXPECT_FALSE(watch.running.value);
    EXPECT_EQ(watch.accumulated, 0.0);
    EXPECT_EQ(watch.elapsed(), 0.0);
}

TEST(Stopwatch, RunsAccumulateToTheMicrosecond) {
    stopwatch watch;
    flag_counter counter;
    watch.running.changed.connect(funct<flag_counter>(&counter, &flag_counter::on_changed));

    watch.start({100, 250000});
    EXPECT_TRUE(watch.running.value);
    EXPECT_NEAR(watch.elapsed({101, 0}), 0.75, kMicrosecond);
    watch.stop({101, 750000});
    EXPECT_FALSE(watch.running.value);
    EXPECT_NEAR(watch.accumulated, 1.5, kMicrosecond);
    EXPECT_NEAR(watch.elapsed({500, 0}), 1.5,
                kMicrosecond);  // stopped: the time now does not count

    watch.start({200, 900000});
    EXPECT_NEAR(watch.elapsed({201, 0}), 1.6, kMicrosecond);
    watch.stop({202, 400000});
    EXPECT_NEAR(watch.accumulated, 3.0, kMicrosecond);
    EXPECT_EQ(watch.stop_time.tv_sec, 202);
    EXPECT_EQ(watch.stop_time.tv_usec, 400000);
    EXPECT_EQ(counter.changes, 4);

    // A stop without a run going changes nothing.
    watch.stop({900, 0});
    EXPECT_NEAR(watch.accumulated, 3.0, kMicrosecond);
    EXPECT_EQ(counter.changes, 4);
}

TEST(Stopwatch, RealClockRunIsNotNegative) {
    stopwatch watch;
    watch.start();
    EXPECT_GE(watch.elapsed(), 0.0);
    watch.stop();
    EXPECT_GE(watch.accumulated, 0.0);
}

TEST(Stopwatch, GlobalStopwatchAndLogHook) {
    EXPECT_EQ(&global_stopwatch(), &global_stopwatch());
    log_message("indexed (3) files into /tmp");
    log_message(global_stopwatch(), "read_image");
    EXPECT_FALSE(global_stopwatch().running.value);
}

}  // namespace
}  // namespace osb
