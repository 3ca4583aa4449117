// The access reports carried to the main loop as counts: a flood from many threads while the
// loop is held arrives as one tally, the counts stay right and a request's end never overtakes
// its begin while the loop runs, the latest report decides the path, and a quit loop drops
// reports.
#include "server/servlets/coalesced_access_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/run_loop.h"

namespace osb::test {
namespace {

// What the receiver was handed, on the main loop only.
struct received {
    std::vector<AccessTally> tallies;
    std::uint64_t begun = 0;
    std::uint64_t ended = 0;
    bool fell_below_zero = false;
    void add(const AccessTally& tally) {
        tallies.push_back(tally);
        begun += tally.begun;
        ended += tally.ended;
        fell_below_zero = fell_below_zero || ended > begun;
    }
};

// Holds the loop inside a task until release() (or the end of the test).
class loop_hold {
  public:
    explicit loop_hold(run_loop& loop) {
        std::promise<void> entered;
        EXPECT_TRUE(loop.post([&entered, released = released_] {
            entered.set_value();
            released.wait();
        }));
        entered.get_future().wait();
    }
    ~loop_hold() { release(); }
    void release() {
        if (!done_) release_.set_value();
        done_ = true;
    }

  private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool done_ = false;
};

class CoalescedAccessLogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(main_loop.start()); }
    void TearDown() override { main_loop.quit(); }
    received seen() {
        received out;
        EXPECT_TRUE(main_loop.post_and_wait([&] { out = got; }));
        return out;
    }

    received got;  // touched on the main loop only
    run_loop main_loop;
    CoalescedAccessLog log{main_loop, [this](const AccessTally& tally) { got.add(tally); }};
};

// Requests from `threads` threads, `each` a thread, each a begin and an end; with strays, one
// more thread sends ends without a begin (refused requests).
void flood(CoalescedAccessLog& log, int threads, int each, int strays) {
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&log, t, each] {
            const std::string path = "/path" + std::to_string(t);
            for (int i = 0; i < each; ++i) {
                log.didLogAccess("HelloWorld", path);
                log.didLogAccess("HelloWorld", "");
            }
        });
    }
    if (strays > 0) {
        senders.emplace_back([&log, strays] {
            for (int i = 0; i < strays; ++i) log.didLogAccess("ImageServlet", "");
        });
    }
    for (std::thread& t : senders) t.join();
}

TEST_F(CoalescedAccessLogTest, AFloodWhileTheLoopIsHeldArrivesAsOneTally) {
    {
        loop_hold hold(main_loop);
        flood(log, 8, 500, 100);
    }
    const received r = seen();
    ASSERT_EQ(r.tallies.size(), 1u);
    EXPECT_EQ(r.tallies[0].begun, 4000u);
    EXPECT_EQ(r.tallies[0].ended, 4100u);
    EXPECT_EQ(r.tallies[0].latestPath, "");
}

TEST_F(CoalescedAccessLogTest, CountsStayRightAndEndsNeverOvertakeBeginsWhileTheLoopRuns) {
    flood(log, 8, 2000, 0);
    const received r = seen();
    EXPECT_EQ(r.begun, 16000u);
    EXPECT_EQ(r.ended, 16000u);
    EXPECT_FALSE(r.fell_below_zero);
    EXPECT_GE(r.tallies.size(), 1u);
    for (const AccessTally& tally : r.tallies) EXPECT_GT(tally.begun + tally.ended, 0u);
}

TEST_F(CoalescedAccessLogTest, TheLatestReportDecidesThePath) {
    struct row {
        std::vector<std::string> paths;  // reports of one thread, in order
        AccessTally expected;
    } rows[] = {
        {{"/a", "", "/b"}, {2, 1, "/b"}},
        {{"/a", ""}, {1, 1, ""}},
        {{""}, {0, 1, ""}},
        {{"/thumbnail_image", "/fs_scan_file_list"}, {2, 0, "/fs_scan_file_list"}},
    };
    std::size_t handed = 0;
    for (const row& r : rows) {
        {
            loop_hold hold(main_loop);
            for (const std::string& path : r.paths) log.didLogAccess("HelloWorld", path);
        }
        const received now = seen();
        ASSERT_EQ(now.tallies.size(), ++handed);
        const AccessTally& tally = now.tallies.back();
        EXPECT_EQ(tally.begun, r.expected.begun);
        EXPECT_EQ(tally.ended, r.expected.ended);
        EXPECT_EQ(tally.latestPath, r.expected.latestPath);
    }
}

TEST_F(CoalescedAccessLogTest, AQuitLoopDropsReports) {
    log.didLogAccess("HelloWorld", "/hello");
    EXPECT_EQ(seen().tallies.size(), 1u);
    main_loop.quit();
    log.didLogAccess("HelloWorld", "");
    log.didLogAccess("HelloWorld", "/hello");
    EXPECT_EQ(got.tallies.size(), 1u);
}

}  // namespace
}  // namespace osb::test
