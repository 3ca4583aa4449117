// The local ingest when the system fails it, each in a child process: a full disk, a kill in
// the middle of a copy, and folders the user may not write. The source and everything that was
// there must survive, and no half-written file may stand under a real name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "foundation/posix_file.h"
#include "tests/desktop/ingest_child.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/child_process.h"

namespace osb {
namespace {

using test::ingest_home;
using test::names_in;
using test::read_text;
using test::take_census;
using test::temp_folder;

// Bytes that differ along the file, so a misplaced block changes the digest.
std::string photo_bytes(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9e3779b97f4a7c15ull | 1;
    for (std::size_t at = 0; at < size; at += sizeof x) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + at, &x, std::min(sizeof x, size - at));
    }
    return out;
}

// The exit code a child gives when it could not become the unprivileged user.
constexpr int cannot_drop = 77;

// Added to a child's exit code when its log said that a moved source stayed where it is.
constexpr int said_source_stays = 64;

// An ingest run in a child, its item's result as the exit code (with said_source_stays).
int ingest_in_child(ingest_item item, rlim_t file_size_limit = 0, bool unprivileged = false,
                    bool by_stream = false) {
    const test::child_result r = test::run_in_child([&] {
        const recording_log log(log_level::info);
        if (unprivileged && !test::drop_privileges()) return cannot_drop;
        if (file_size_limit > 0 && !test::limit_file_size(file_size_limit, true)) return 100;
        if (by_stream) {
            // The outcome is item.result, which the child answers.
            (void)ingest_file_by_stream(item);
        } else {
            (void)ingest_file(item);
        }
        return static_cast<int>(item.result) +
               (log.contains("it stays where it is") ? said_source_stays : 0);
    });
    return r.exited ? r.code : -r.signal;
}

TEST(FileIngestFailure, FullDiskKeepsSourceAndLeavesNoPartialFile) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    struct row {
        const char* name;
        bool backup, old_destination;
        int result;
    };
    // The sidecar is small enough to be written; the photo is not.
    const row rows[] = {
        {"no backup: the main copy fails", false, false, ingest_copy_incomplete},
        {"the backup copy fails first", true, false, ingest_backup_incomplete},
        {"the file to replace stays", false, true, ingest_copy_incomplete},
    };
    for (const auto& [r, by_stream] : {std::pair{rows[0], false},
                                       {rows[1], false},
                                       {rows[2], false},
                                       {rows[0], true},
                                       {rows[1], true},
                                       {rows[2], true}}) {
        SCOPED_TRACE(std::string(r.name) + (by_stream ? ", by stream" : ""));
        temp_folder dir;
        const std::string source = dir.file("card/IMG_1.CR2", photo_bytes(3 << 20, 7));
        dir.file("card/IMG_1.xmp", "sidecar");
        dir.folder("photos");
        dir.folder("backup");
        if (r.old_destination) dir.file("photos/IMG0001.CR2", "old photo");
        const test::census before = take_census(dir.path());
        const int result =
            ingest_in_child(test::local_item(source, dir / "photos/IMG0001.CR2",
                                             r.backup ? dir / "backup/IMG0001.CR2" : "",
                                             ingest_move, collision_replace),
                            1 << 20, false, by_stream);
        EXPECT_EQ(result, r.result);
        const test::census after = take_census(dir.path());
        EXPECT_TRUE(test::leftover_temporaries(dir.path()).empty());
        // A photo not copied brings no sidecar: none stands alone in the destination.
        EXPECT_EQ(after, before) << "a failed copy lets go of nothing and adds nothing";
    }
}

// The child is killed as soon as the copy's temporary file has been written to: the source
// stays whole, the destination is either absent or the whole photo, and an old file that the
// copy was to replace is untouched.
TEST(FileIngestFailure, KillMidCopyLosesNothing) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    for (const bool by_stream : {false, true}) {
        SCOPED_TRACE(by_stream ? "by stream" : "local");
        temp_folder dir;
        const std::string source = dir.file("card/IMG_1.CR2", photo_bytes(32 << 20, 11));
        dir.file("card/IMG_1.xmp", "sidecar");
        dir.file("photos/IMG0001.CR2", "old photo");
        dir.file("old", "old photo");
        const test::census card_before = take_census(dir / "card");

        unique_fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        ASSERT_TRUE(watch);
        ASSERT_GE(::inotify_add_watch(watch.get(), (dir / "photos").c_str(), IN_MODIFY), 0);

        ingest_item item = test::local_item(source, dir / "photos/IMG0001.CR2", "", ingest_move,
                                            collision_replace);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (by_stream) {
                // The outcome is item.result, which the child answers.
                (void)ingest_file_by_stream(item);
            } else {
                (void)ingest_file(item);
            }
            ::_exit(item.result);
        }
        // Waits for the first write into a hidden temporary; a child that ends first is seen too.
        bool written = false;
        while (!written) {
            pollfd ready{watch.get(), POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) break;
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name).rfind(".copy-", 0) == 0)
                    written = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(written) << "the copy never wrote";

        const std::string destination = test::digest_of_file(dir / "photos/IMG0001.CR2");
        RecordProperty(by_stream ? "killed_mid_stream_copy" : "killed_mid_copy",
                       WIFSIGNALED(status) ? "yes" : "no");
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(take_census(dir / "card"), card_before) << "the source stays whole";
            EXPECT_EQ(destination, test::digest_of_file(dir / "old"))
                << "the old file is untouched";
            EXPECT_FALSE(file_exists(dir / "photos/IMG0001.xmp"));
        } else {
            // The copy won the race with the kill: then it is whole.
            EXPECT_EQ(destination, card_before.at("IMG_1.CR2"));
        }
        // Only hidden temporaries may be left behind, never a half-written file under a real name.
        for (const std::string& name : names_in(dir / "photos"))
            EXPECT_TRUE(name == "IMG0001.CR2" || name == "IMG0001.xmp" ||
                        name.rfind(".copy-", 0) == 0)
                << name;

        // The next run, a process of its own, removes what the killed one left there.
        const std::string next = dir.file("next/IMG_2.JPG", "the next photo");
        ASSERT_EQ(test::ingest_in_child(next, dir / "photos/IMG0002.JPG", by_stream), 0);
        for (const std::string& name : names_in(dir / "photos"))
            EXPECT_NE(name.rfind(".copy-", 0), 0u) << name;
    }
}

// As the unprivileged user, with folders owned by root: a destination or backup folder it may
// not write fails the item with the source kept; a card it may not change keeps the source of
// a move, whose copy stands; a file to replace that the Trash refuses stays, and so does the
// source.
TEST(FileIngestFailure, UnwritableFoldersKeepTheSource) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders another user may not write";
    struct row {
        const char* name;
        bool writable_card, writable_photos, backup, old_destination;
        int result, stream_result;
        bool copied;
    };
    const row rows[] = {
        // A folder no file can be made in gives 4 on both roads, before any copy. A photo not
        // copied is 8, whatever its sidecar would have done.
        {"destination folder not writable", true, false, false, false,
         ingest_destination_not_created, ingest_destination_not_created, false},
        {"backup folder not writable", true, true, true, false, ingest_backup_incomplete,
         ingest_backup_incomplete, false},
        // A move whose source cannot go says that it stayed, in its result and in the log.
        {"card not writable", false, true, false, false, ingest_source_kept + said_source_stays,
         ingest_source_kept + said_source_stays, true},
        {"the Trash refuses the file to replace", true, true, false, true, ingest_copy_incomplete,
         ingest_copy_incomplete, false},
    };
    for (const bool by_stream : {false, true})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (by_stream ? ", by stream" : ""));
            temp_folder dir;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            const std::string source = dir.file("card/IMG_1.CR2", photo_bytes(1 << 20, 3));
            dir.file("card/IMG_1.xmp", "sidecar");
            dir.folder("photos");
            dir.folder("backup");
            ASSERT_EQ(::chmod((dir / "card").c_str(), r.writable_card ? 0777 : 0755), 0);
            ASSERT_EQ(::chmod((dir / "photos").c_str(), r.writable_photos ? 0777 : 0755), 0);
            ASSERT_EQ(::chmod((dir / "backup").c_str(), 0755), 0);
            ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
            ASSERT_EQ(::chmod((dir / "card/IMG_1.xmp").c_str(), 0644), 0);
            if (r.old_destination) dir.file("photos/IMG0001.CR2", "old photo");
            const test::census before = take_census(dir / "card");

            const int result =
                ingest_in_child(test::local_item(source, dir / "photos/IMG0001.CR2",
                                                 r.backup ? dir / "backup/IMG0001.CR2" : "",
                                                 ingest_move, collision_replace),
                                0, true, by_stream);
            if (result == cannot_drop) GTEST_SKIP() << "cannot become the unprivileged user";
            EXPECT_EQ(result, by_stream ? r.stream_result : r.result);
            EXPECT_EQ(take_census(dir / "card"), before) << "the source and its sidecar stay";
            EXPECT_EQ(file_exists(dir / "photos/IMG0001.CR2"), r.copied || r.old_destination);
            if (r.old_destination) {
                EXPECT_EQ(read_text(dir / "photos/IMG0001.CR2"), "old photo");
                EXPECT_FALSE(file_exists(dir / "photos/IMG0001.xmp")) << "none beside the old file";
            }
            if (r.copied) {
                EXPECT_EQ(test::digest_of_file(dir / "photos/IMG0001.CR2"), before.at("IMG_1.CR2"));
            }
            EXPECT_TRUE(test::leftover_temporaries(dir.path()).empty());
        }
}

}  // namespace
}  // namespace osb
