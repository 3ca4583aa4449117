// FTP and HTTP transfers against hostile servers: an endless file, listing or line, or a file
// said to be too large, ends with the cap's error and keeps nothing; a dribbling data
// connection, a listing that takes too long and a command reply that never comes end with the
// time-out error. Small caps and short floors keep them quick; no assert is on the time.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "desktop/cache_fetch.h"
#include "desktop/disk_room.h"
#include "desktop/ftp_request.h"
#include "desktop/ftp_volume_browser.h"
#include "desktop/http_request.h"
#include "desktop/spooled_download.h"
#include "desktop/transfer_settings.h"
#include "desktop/transfer_watch.h"
#include "desktop/web_commands.h"
#include "foundation/log_recorder.h"
#include "tests/desktop/hostile_servers.h"
#include "tests/desktop/settings_scope.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t small_cap = 256 * 1024;

using settings_scope = osb::test::transfer_settings_scope;

osb::transfer_settings small_caps() {
    osb::transfer_settings s;
    s.memory_cap = s.listing_cap = s.disk_cap = small_cap;
    return s;
}

struct outcome {
    int code;
    std::int64_t kept;
};

outcome ftp(const std::string& command, const std::string& url) {
    osb::ftp_request request;
    request.auto_delete = false;
    request.set_url(url);
    request.command = command;
    request.user = "alice";
    request.password = "s3cret";
    std::unique_ptr<osb::thread_reponse> made = request.execute();
    return {made->code.value, static_cast<osb::ftp_reponse*>(made.get())->body.size.value};
}

TEST(TransferSettings, NewRequestsTakeTheSettingsOfTheirTime) {
    const osb::transfer_settings defaults;
    EXPECT_EQ(defaults.memory_cap, 64 << 20);
    EXPECT_EQ(defaults.listing_cap, 64 << 20);
    // A file written to the disk is held to the room of its volume, not to a fixed size.
    EXPECT_EQ(defaults.disk_cap, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(defaults.speed_floor, 4096);
    EXPECT_EQ(defaults.speed_window, 30s);
    EXPECT_EQ(defaults.small_request_time, 60s);
    EXPECT_EQ(defaults.reply_time, 30s);
    EXPECT_EQ(defaults.speed_grace, 30s);

    osb::transfer_settings changed;
    changed.memory_cap = 1;
    changed.listing_cap = 2;
    changed.disk_cap = 3;
    changed.speed_floor = 4;
    changed.speed_window = 5s;
    changed.small_request_time = 6s;
    changed.reply_time = 7s;
    changed.speed_grace = 8s;
    const settings_scope scope(changed);
    const osb::ftp_request ftp;
    const osb::http_request http;
    for (const osb::web_request* r : {static_cast<const osb::web_request*>(&ftp),
                                      static_cast<const osb::web_request*>(&http)}) {
        EXPECT_EQ(r->memory_cap, 1);
        EXPECT_EQ(r->listing_cap, 2);
        EXPECT_EQ(r->disk_cap, 3);
        EXPECT_EQ(r->limits.low_speed_bytes, 4);
        EXPECT_EQ(r->limits.low_speed_time, 5s);
        EXPECT_EQ(r->small_request_time, 6s);
        EXPECT_EQ(r->reply_time, 7s);
        EXPECT_EQ(r->speed_grace, 8s);
    }
}

TEST(HostileFtpServer, EndlessFilesListingsAndLinesEndWithTheCapsError) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    const settings_scope scope(small_caps());
    struct endless_case {
        const char* mode;
        const std::string* command;
    };
    const endless_case cases[] = {
        {"ftp_endless", &osb::ftp_retr},      {"ftp_endless", &osb::ftp_nlist},
        {"ftp_endless", &osb::ftp_list},      {"ftp_endless_line", &osb::ftp_nlist},
        {"ftp_endless_line", &osb::ftp_list}, {"ftp_huge_size", &osb::ftp_retr},
    };
    for (const endless_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + *c.command);
        osb::test::hostile_server server(c.mode);
        ASSERT_NE(server.port(), 0);
        const outcome got = ftp(*c.command, "ftp://" + server.server() + "/pics/a.jpg");
        EXPECT_EQ(got.code, osb::request_too_large);
        EXPECT_EQ(got.kept, 0);
    }
    EXPECT_TRUE(log.contains("larger than the limit of 262144 bytes"));
}

TEST(HostileFtpServer, TheBrowsersListingsAndReadStreamKeepNothingPastTheCap) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    const settings_scope scope(small_caps());
    for (const char* mode : {"ftp_endless", "ftp_endless_line"}) {
        SCOPED_TRACE(mode);
        osb::test::hostile_server server(mode);
        ASSERT_NE(server.port(), 0);
        osb::ftp_volume_browser browser;
        browser.set_server(server.server(), "alice", "s3cret");
        osb::string_list names;
        EXPECT_FALSE(browser.get_files(server.server() + "/pics", false, {".jpg"}, names));
        EXPECT_FALSE(browser.get_folders(server.server() + "/pics", false, names));
        EXPECT_TRUE(names.empty());
        std::vector<osb::file_info> records;
        EXPECT_FALSE(browser.get_files_info(server.server() + "/pics", false, {".jpg"}, records));
        EXPECT_TRUE(records.empty());
        const std::unique_ptr<osb::stream> read =
            browser.open_read_stream(server.server() + "/pics/a.jpg");
        EXPECT_FALSE(read->opened.value);
        EXPECT_EQ(read->size.value, 0);
    }
}

TEST(HostileFtpServer, AnEndlessFetchIntoTheCacheLeavesNoFile) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    const settings_scope scope(small_caps());
    osb::test::hostile_server server("ftp_endless");
    ASSERT_NE(server.port(), 0);
    const fs::path root = fs::temp_directory_path() / ("kv-fetch-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const osb::open_option source("ftp://" + server.server() + "/pics/a.jpg", "alice", "s3cret");
    const std::string local = osb::download_to_cache(source, root.string());
    EXPECT_FALSE(local.empty());
    EXPECT_FALSE(fs::exists(local));
    // Nothing at all is left in the root: the partial file went with the failure.
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}

// The cap of a file fetched onto the disk is the room its volume has left (held to the
// settings' disk cap, none by default), never the cap of a transfer into memory.
TEST(DiskTransferCap, FollowsTheRoomOfTheVolumeWrittenTo) {
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::uint64_t free_blocks, block_size;
        std::int64_t limit, cap;
    } cases[] = {
        {1'572'864, 4096, none, std::int64_t{6} << 30},  // 6 GiB free: a 4.6 GB video fits
        {1'572'864, 4096, 100'000, 100'000},             // a cap set lower holds
        {0, 4096, none, 0},                              // a full volume takes nothing
        {std::uint64_t{1} << 62, 1 << 20, none, none},   // more room than counts: no cap
        {10, 0, none, 0},
        {1000, 512, -5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osb::disk_transfer_cap(c.free_blocks, c.block_size, c.limit), c.cap)
            << c.free_blocks << " x " << c.block_size << " within " << c.limit;
}

// A file larger than 4 GiB comes over as it arrives (counted here, not written), with the
// settings as they are by default.
TEST(HostileFtpServer, AFileOverFourGibibytesComesWhole) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    const std::int64_t size = (std::int64_t{4} << 30) + (std::int64_t{3} << 20) + 17;
    osb::test::hostile_server server("ftp_generated", size);
    ASSERT_NE(server.port(), 0);
    osb::ftp_request request;
    request.auto_delete = false;
    request.set_url("ftp://" + server.server() + "/DCIM/MVI_0001.MP4");
    request.command = osb::ftp_retr;
    request.user = "alice";
    request.password = "s3cret";
    std::int64_t arrived = 0;
    request.deliver = [&arrived](std::span<const char> bytes) {
        arrived += static_cast<std::int64_t>(bytes.size());
        return true;
    };
    const std::unique_ptr<osb::thread_reponse> made = request.execute();
    EXPECT_EQ(made->code.value, 0);
    EXPECT_EQ(arrived, size);
}

// A file said to be larger than the room left where it is written is refused before a byte
// of it arrives, into the cache and into a spool alike; nothing is left.
TEST(HostileFtpServer, AFileLargerThanTheRoomIsRefusedBeforeAnyByte) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    osb::test::hostile_server server("ftp_huge_size");  // SIZE: a terabyte
    ASSERT_NE(server.port(), 0);
    const fs::path root = fs::temp_directory_path() / ("kv-room-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const osb::open_option source("ftp://" + server.server() + "/pics/a.jpg", "alice", "s3cret");
    const std::string local = osb::download_to_cache(source, root.string());
    EXPECT_FALSE(fs::exists(local));
    EXPECT_TRUE(fs::is_empty(root));
    osb::spooled_download fetched;
    EXPECT_FALSE(fetched.fetch(source, (root / "a.jpg").string()));
    EXPECT_EQ(fetched.code(), osb::request_too_large);
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}

TEST(HostileFtpServer, DribblesSlowListingsAndSlowRepliesEndWithTheTimeOut) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    struct slow_case {
        const char* name;
        const char* mode;
        const std::string* command;
        std::chrono::seconds speed_window;  // below 1 KiB a second for this long ends it
        std::chrono::seconds small_request_time;
        std::chrono::seconds reply_time;
    };
    // Each case leaves only the one limit it tests short; the others are off or long.
    const slow_case cases[] = {
        {"a file dribbling below the floor", "ftp_drip", &osb::ftp_retr, 1s, 0s, 120s},
        {"a listing past its whole time", "ftp_drip", &osb::ftp_nlist, 0s, 2s, 120s},
        {"a passive-mode reply that never comes", "ftp_slow_reply", &osb::ftp_retr, 0s, 0s, 1s},
        {"a listing's reply that never comes", "ftp_slow_reply", &osb::ftp_list, 0s, 0s, 1s},
    };
    for (const slow_case& c : cases) {
        SCOPED_TRACE(c.name);
        osb::transfer_settings settings;
        settings.speed_floor = 1024;
        settings.speed_window = c.speed_window;
        settings.small_request_time = c.small_request_time;
        settings.reply_time = c.reply_time;
        const settings_scope scope(settings);
        osb::test::hostile_server server(c.mode);
        ASSERT_NE(server.port(), 0);
        const outcome got = ftp(*c.command, "ftp://" + server.server() + "/pics/a.jpg");
        EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(got.kept, 0);
    }
}

TEST(HostileHttpServer, EndlessAndOversizedAnswersEndWithTheCapsErrorAndDribblesTimeOut) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    struct http_case {
        const char* mode;
        int code;
    };
    const http_case cases[] = {
        {"http_endless", osb::request_too_large},
        {"http_huge_length", osb::request_too_large},
        {"http_drip", CURLE_OPERATION_TIMEDOUT},
    };
    osb::transfer_settings settings = small_caps();
    settings.speed_floor = 1024;
    settings.speed_window = 1s;
    const settings_scope scope(settings);
    for (const http_case& c : cases) {
        SCOPED_TRACE(c.mode);
        osb::test::hostile_server server(c.mode);
        ASSERT_NE(server.port(), 0);
        osb::http_request request;
        request.auto_delete = false;
        request.set_url("http://" + server.server() + "/a.jpg");
        std::unique_ptr<osb::thread_reponse> made = request.execute();
        auto* answer = static_cast<osb::http_reponse*>(made.get());
        EXPECT_EQ(answer->code.value, c.code);
        EXPECT_EQ(answer->body.size.value, 0);
    }
}

// A caller's stop (the import job's cancel) reaches the requests of a fetch into the cache and
// of a spool: a file dribbling without end, which only a long floor window would end, ends at
// once with the callback's abort.
TEST(HostileFtpServer, ACallersStopEndsAFetchIntoTheCacheAndASpool) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    osb::transfer_settings settings;
    settings.speed_floor = 1024;
    settings.speed_window = 20s;
    const settings_scope scope(settings);
    osb::test::hostile_server server("ftp_drip_file");
    ASSERT_NE(server.port(), 0);
    const osb::open_option source("ftp://" + server.server() + "/pics/a.jpg", "alice", "s3cret");
    const std::atomic<bool> stop{true};

    const std::optional<osb::source_identity> said = osb::ask_remote_source(source).identity;
    ASSERT_TRUE(said);
    EXPECT_EQ(said->size, 1000000);
    EXPECT_EQ(said->modified.tv_sec, 1577836800);
    const osb::remote_answer stopped = osb::ask_remote_source(source, &stop);
    EXPECT_FALSE(stopped.identity);
    EXPECT_FALSE(stopped.reached);

    const fs::path root = fs::temp_directory_path() / ("kv-stop-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string local = osb::download_to_cache(source, root.string(), &*said, &stop);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_TRUE(log.contains("aborted"));
    EXPECT_FALSE(log.contains("timed out"));
    fs::remove_all(root);

    osb::spooled_download fetched;
    EXPECT_FALSE(fetched.fetch(source, "", &stop));
    EXPECT_EQ(fetched.code(), CURLE_ABORTED_BY_CALLBACK);
}

// The whole time of a transfer: the grace and its size at the floor, saturated, none without
// a floor.
TEST(TransferWatch, TheWholeTimeFollowsTheSizeAndTheFloor) {
    const std::int64_t longest = std::numeric_limits<long>::max() / 2;
    const struct {
        long floor;
        std::chrono::seconds grace;
        std::int64_t size;
        std::int64_t ms;
    } cases[] = {
        {4096, 30s, 64 << 20, 30'000 + 16'384'000},
        {4096, 30s, std::int64_t{4} << 30, 30'000 + 1'048'576'000},
        {4096, 0s, 2048, 500},
        {1000, 1s, 0, 1000},
        {1, 30s, std::numeric_limits<std::int64_t>::max(), longest},
        {0, 30s, 1 << 20, 0},
        {-5, 30s, 1 << 20, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osb::transfer_watch::whole_time_ms(c.floor, c.grace, c.size), c.ms)
            << c.floor << " " << c.grace.count() << " " << c.size;
}

// A floor that bursts cannot beat: a server that sends its file in bursts, each lifting a
// moving average over a few seconds above the floor while the whole stays below it, ends with
// the time-out; one sending steadily at twice the floor completes. For a file read into memory,
// a file spooled to the disk and an HTTP answer.
enum class paced_transfer { retr, spool, get };

struct paced_outcome {
    int code;
    std::int64_t kept;
};

constexpr long paced_floor = 16 * 1024;

paced_outcome paced_fetch(paced_transfer kind, const std::string& server) {
    if (kind == paced_transfer::get) {
        osb::http_request request;
        request.auto_delete = false;
        request.set_url("http://" + server + "/a.jpg");
        std::unique_ptr<osb::thread_reponse> made = request.execute();
        return {made->code.value, static_cast<osb::http_reponse*>(made.get())->body.size.value};
    }
    const std::string url = "ftp://" + server + "/pics/a.jpg";
    if (kind == paced_transfer::retr) {
        const outcome got = ftp(osb::ftp_retr, url);
        return {got.code, got.kept};
    }
    osb::spooled_download fetched;
    const bool done = fetched.fetch(osb::open_option(url, "alice", "s3cret"), "");
    return {done ? 0 : fetched.code(), done ? fetched.body().size.value : 0};
}

class PacedServer : public ::testing::TestWithParam<paced_transfer> {};

TEST_P(PacedServer, BurstsBelowTheFloorTimeOutAndASteadyPaceAboveItCompletes) {
    osb::recording_log log;  // the reasons go to the log, not to the output
    osb::transfer_settings settings;
    settings.speed_floor = paced_floor;
    settings.speed_window = 3s;
    settings.speed_grace = 1s;
    const settings_scope scope(settings);
    const std::string prefix = GetParam() == paced_transfer::get ? "http_" : "ftp_";
    const struct {
        const char* mode;
        int code;
        std::int64_t kept;
    } cases[] = {
        {"burst", CURLE_OPERATION_TIMEDOUT, 0},
        {"steady", 0, 4 * (paced_floor / 10) * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        osb::test::hostile_server server(prefix + c.mode, static_cast<int>(paced_floor));
        ASSERT_NE(server.port(), 0);
        const paced_outcome got = paced_fetch(GetParam(), server.server());
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.kept, c.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, PacedServer,
                         ::testing::Values(paced_transfer::retr, paced_transfer::spool,
                                           paced_transfer::get),
                         [](const ::testing::TestParamInfo<paced_transfer>& info) {
                             switch (info.param) {
                                 case paced_transfer::retr:
                                     return std::string("FtpIntoMemory");
                                 case paced_transfer::spool:
                                     return std::string("FtpSpool");
                                 default:
                                     return std::string("HttpGet");
                             }
                         });

}  // namespace
