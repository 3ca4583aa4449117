// Tests of the one log: levels and the threshold, the recording sink that tests read, the order
// in which sinks come back, and whole lines on standard error from several threads at once.
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/log_limit.h"
#include "foundation/log_recorder.h"
#include "foundation/log_text.h"

namespace osb {
namespace {

TEST(Log, DebugLinesAreHiddenUntilTheThresholdIsLowered) {
    EXPECT_EQ(log_threshold(), log_level::info);
    EXPECT_FALSE(log_enabled(log_level::debug));
    for (log_level shown : {log_level::info, log_level::warning, log_level::error}) {
        EXPECT_TRUE(log_enabled(shown)) << level_name(shown);
    }
    {
        recording_log shown_from_info(log_level::info);
        log(log_level::debug, "metadata", "XMP from file");
        logf(log_level::debug, "server", "row %d", 1);
        log(log_level::info, "app", "Serving on port 8000");
        EXPECT_EQ(shown_from_info.text(), "Serving on port 8000\n");
    }
    {
        recording_log everything;
        log(log_level::debug, "metadata", "XMP from file");
        EXPECT_EQ(everything.text(), "XMP from file\n");
    }
    // Each recording restores the threshold it found.
    EXPECT_EQ(log_threshold(), log_level::info);
}

TEST(Log, AnEntryCarriesLevelTimeSubsystemAndTextWithoutClosingLineFeeds) {
    recording_log recorded;
    const auto before = std::chrono::system_clock::now();
    logf(log_level::warning, "imaging", "can't open %s\n", "/a/b.jpg");
    log(log_level::error, "server", "SQL error: no such table\n\n");
    logf(log_level::info, "metadata", "%s", "");
    const auto after = std::chrono::system_clock::now();
    const std::vector<log_entry> entries = recorded.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, log_level::warning);
    EXPECT_EQ(entries[0].subsystem, "imaging");
    EXPECT_EQ(entries[0].text, "can't open /a/b.jpg");
    EXPECT_EQ(entries[1].level, log_level::error);
    EXPECT_EQ(entries[1].text, "SQL error: no such table");
    EXPECT_EQ(entries[2].text, "");
    for (const log_entry& e : entries) {
        EXPECT_GE(e.time, before);
        EXPECT_LE(e.time, after);
    }
    EXPECT_TRUE(recorded.contains("no such table"));
    EXPECT_FALSE(recorded.contains("no such file"));
    recorded.clear();
    EXPECT_TRUE(recorded.entries().empty());
}

// Text from outside shown in a log line cannot start a line of its own: control characters
// (but tab) and the line and paragraph separators each become one '?'; other characters,
// and bytes that are no UTF-8, stay as they are.
TEST(Log, ShownTextKeepsToOneLine) {
    struct shown_case {
        std::string text, shown;
    } cases[] = {
        {"plain \u00e9t\u00e9 \u20ac", "plain \u00e9t\u00e9 \u20ac"},
        {"a\nb\rc\x1b[2Jd\x7f", "a?b?c?[2Jd?"},
        {"tab\tstays", "tab\tstays"},
        {"next\u0085line", "next?line"},
        {"c1\u0080\u009f", "c1??"},
        {"line\u2028para\u2029end", "line?para?end"},
        {"near\u2027\u202a", "near\u2027\u202a"},
        {std::string("zero\0byte", 9), "zero?byte"},
        {"cut \xe2\x80", "cut \xe2\x80"},
        {"lone \xc2", "lone \xc2"},
    };
    for (const shown_case& c : cases) EXPECT_EQ(shown_in_log(c.text), c.shown) << c.text;
}

TEST(Log, ALongFormattedLineIsWhole) {
    recording_log recorded;
    const std::string word(5000, 'w');
    logf(log_level::info, "foundation", "[%s] %zu", word.c_str(), word.size());
    EXPECT_EQ(recorded.text(), "[" + word + "] 5000\n");
}

TEST(Log, TheSinkBeforeARecordingTakesOverAgainAfterIt) {
    recording_log outer;
    {
        recording_log inner;
        log(log_level::info, "app", "inner");
        EXPECT_EQ(inner.text(), "inner\n");
    }
    log(log_level::info, "app", "outer");
    EXPECT_EQ(outer.text(), "outer\n");
}

TEST(Log, TheStandardErrorLineShowsTimeLevelAndSubsystem) {
    log_entry entry;
    entry.level = log_level::warning;
    entry.time = std::chrono::system_clock::now();
    entry.subsystem = "metadata";
    entry.text = "  ** Parse failure";
    const std::string line = format_log_line(entry);
    EXPECT_TRUE(std::regex_match(
        line,
        std::regex(
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} warning metadata:   \*\* Parse failure\n)")))
        << line;
}

TEST(LogLimit, ABurstThenOneEachIntervalAndTheCountOfThoseLeftOut) {
    using namespace std::chrono_literals;
    log_limit limit(3, 500ms);
    const log_limit::clock::time_point t0 = log_limit::clock::now();
    std::size_t left_out = 99;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limit.pass(left_out, t0)) << i;
        EXPECT_EQ(left_out, 0u);
    }
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(limit.pass(left_out, t0 + 100ms)) << i;
    EXPECT_EQ(limit.left_out(), 5u);
    // One more after an interval, telling the five; then the count starts again.
    EXPECT_TRUE(limit.pass(left_out, t0 + 600ms));
    EXPECT_EQ(left_out, 5u);
    EXPECT_FALSE(limit.pass(left_out, t0 + 700ms));
    EXPECT_EQ(limit.left_out(), 1u);
    // Quiet for long, the burst is whole again, and no more than that.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.pass(left_out, t0 + 60s)) << i;
    EXPECT_FALSE(limit.pass(left_out, t0 + 60s));
    // The line written says how many were left out.
    recording_log log;
    log_limit lines(1, 1h);
    lines.log(log_level::warning, "server", "first");
    lines.log(log_level::warning, "server", "second");
    EXPECT_EQ(log.text(), "first\n");
}

TEST(Log, LinesOfManyThreadsOnStandardErrorStayWhole) {
    constexpr int threads = 8;
    constexpr int lines = 200;
    const std::string filler(300, 'x');
    testing::internal::CaptureStderr();
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < lines; ++i) {
                    logf(log_level::info, "server", "thread %d line %d %s end", t, i,
                         filler.c_str());
                }
            });
        }
        for (std::thread& w : writers) w.join();
    }
    const std::string written = testing::internal::GetCapturedStderr();
    const std::regex whole(R"(\S+ \S+ info server: thread \d line \d+ x{300} end)");
    std::istringstream in(written);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(count, threads * lines);
}

// A thread still running as the program exits (a pool's watcher, a worker's reaper) may log
// after the statics made later than the log's first line are gone: its line still goes out.
TEST(Log, ALineLoggedAsTheProgramExitsStillGoesOut) {
    // In a fresh process, where nothing has logged yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Made before the log's own statics, so ended after them.
            struct last_words {
                ~last_words() { log(log_level::info, "app", "the last line"); }
            };
            static const last_words said;
            log(log_level::info, "app", "the first line");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "the first line(.|\n)*the last line");
}

}  // namespace
}  // namespace osb
