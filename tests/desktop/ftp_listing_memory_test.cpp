// The memory an FTP listing takes follows its size: listings of short names, of one-letter
// folders, of short long-listing lines and of a folder with a long path, listed through the FTP
// browser in a forked child whose peak resident memory is measured, either stay within three
// times the listing's bytes (and a fixed allowance) or are refused as too large before their
// names are made.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop/ftp_listing.h"
#include "desktop/ftp_volume_browser.h"
#include "desktop/web_request.h"
#include "foundation/posix_file.h"
#include "tests/common/process_usage.h"
#include "tests/desktop/listing_server.h"

namespace {

struct listed {
    bool ok = false;
    int code = -100;
    std::int64_t kept = -1;
    long peak_kib = -1;  // resident memory the listing added at its peak
};

// Runs the listing in a forked child and measures the peak of its resident memory above what
// it was when the listing began, after a one-line listing has readied the transfers (what the
// first transfer of a process sets up is no part of a listing's cost).
listed list_in_child(const std::string& server, const std::function<void(listed&)>& list) {
    listed got;
    int fds[2];
    if (::pipe(fds) != 0) return got;
    osb::unique_fd read_end(fds[0]);
    osb::unique_fd write_end(fds[1]);
    const pid_t child = ::fork();
    if (child < 0) return got;
    if (child == 0) {
        {
            osb::ftp_volume_browser warm;
            warm.set_server(server, "alice", "s3cret");
            osb::string_list names;
            (void)warm.get_folders(server + "/warm", false, names);
        }
        ::malloc_trim(0);
        // Starts the peak (VmHWM) afresh at the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        listed out;
        const long before = osb::test::proc_status_value("VmRSS");
        list(out);
        out.peak_kib = osb::test::proc_status_value("VmHWM") - before;
        (void)!::write(write_end.get(), &out, sizeof out);
        ::_exit(0);
    }
    (void)write_end.close();
    pollfd ready{read_end.get(), POLLIN, 0};
    if (::poll(&ready, 1, 300'000) > 0 &&
        ::read(read_end.get(), &got, sizeof got) != static_cast<ssize_t>(sizeof got))
        got = listed();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got;
}

enum class operation { folders, files, records };

struct shape {
    const char* name;
    std::string line;    // one listed line, its end included
    std::int64_t bytes;  // the listing's size
    std::string folder;  // the folder listed, below the server
    operation op;
    bool refused;           // whether the listing is too large for its memory
    std::int64_t expected;  // entries kept when it is not refused
};

// A folder path of exactly `length` bytes, "/" and components of at most 100 bytes.
std::string long_folder(std::size_t length) {
    std::string path;
    while (path.size() < length) {
        path += '/';
        path += std::string(std::min<std::size_t>(99, length - path.size()), 'p');
    }
    return path;
}

TEST(FtpListingMemory, AListingTakesAtMostThreeTimesItsBytesOrIsRefused) {
    constexpr std::int64_t mib = 1 << 20;
    const shape shapes[] = {
        {"a.jpg names", "a.jpg\n", 16 * mib, "/pics", operation::files, true, 0},
        {"one-letter folders", "a\n", 16 * mib, "/pics", operation::folders, true, 0},
        {"22-byte long-listing lines", "- 1 a b 1 J 1 1 x.jpg\n", 16 * mib, "/pics",
         operation::records, true, 0},
        {"a folder path of 1,001 bytes", "a\n", 1 * mib, long_folder(1001), operation::folders,
         true, 0},
        {"a camera folder's names, kept", "DSC_0000001.NEF\n", mib / 4, "/DCIM", operation::files,
         false, mib / 4 / 16},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        osb::test::listing_server server(s.line, s.bytes);
        ASSERT_GT(server.port(), 0);
        const std::string path = server.server() + s.folder;
        const listed got = list_in_child(server.server(), [&](listed& out) {
            osb::ftp_volume_browser browser;
            browser.set_server(server.server(), "alice", "s3cret");
            if (s.op == operation::records) {
                std::vector<osb::file_info> records;
                out.ok = browser.get_files_info(path, false, {".jpg"}, records);
                out.kept = static_cast<std::int64_t>(records.size());
            } else {
                osb::string_list names;
                out.ok = s.op == operation::folders
                             ? browser.get_folders(path, false, names)
                             : browser.get_files(path, false, {".jpg", ".NEF"}, names);
                out.kept = static_cast<std::int64_t>(names.size());
            }
            out.code = browser.listing_code;
        });
        ASSERT_GE(got.peak_kib, 0) << "the child did not report";
        const std::int64_t bound =
            3 * s.bytes + static_cast<std::int64_t>(osb::listing_answer_allowance);
        EXPECT_LE(got.peak_kib * 1024, bound)
            << "peak " << got.peak_kib / 1024 << " MiB for a listing of " << s.bytes / mib
            << " MiB";
        if (s.refused) {
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.code, osb::request_too_large);
            EXPECT_EQ(got.kept, 0);
        } else {
            EXPECT_TRUE(got.ok);
            EXPECT_EQ(got.code, 0);
            EXPECT_EQ(got.kept, s.expected);
        }
    }
}

}  // namespace
