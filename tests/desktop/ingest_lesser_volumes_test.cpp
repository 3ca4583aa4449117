// Ingests onto the volumes a photographer copies to, acted out through volume_calls: a copy
// into a folder that refuses permission bits succeeds, a move onto a volume that keeps coarse
// times lets go of its source, and same-named photos ingested by processes at once into one
// folder all land, each under its own name, also where the no-replace rename (and hard links)
// are refused.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "foundation/volume_calls.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ingest_child.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::ingest_home;
using test::read_text;
using test::temp_folder;
using test::varied_bytes;

// A photo with a modification time that no coarse volume keeps as it is.
std::string put_photo(const temp_folder& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name, bytes);
    const timespec times[2] = {{1'700'000'001, 123'456'789}, {1'700'000'001, 123'456'789}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

// The times a volume keeps: rounded down to its step.
long step_ns = 0;
int rounding_futimens(int fd, const timespec times[2]) {
    timespec kept[2] = {times[0], times[1]};
    for (timespec& t : kept) {
        if (t.tv_nsec == UTIME_OMIT || t.tv_nsec == UTIME_NOW) continue;
        const long long ns = static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        const long long rounded = ns - ns % step_ns;
        t.tv_sec = static_cast<time_t>(rounded / 1'000'000'000);
        t.tv_nsec = static_cast<long>(rounded % 1'000'000'000);
    }
    return ::futimens(fd, kept);
}

TEST(IngestOnLesserVolumes, ACopyIntoAFolderThatRefusesPermissionBitsSucceeds) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(error == ENOSYS ? "ENOSYS (FAT through FUSE)" : "EPERM (exFAT, FAT)");
        recording_log quiet;
        temp_folder dir;
        const std::string photo = varied_bytes(300'000);
        const std::string source = put_photo(dir, "card/IMG_0001.JPG", photo);
        dir.folder("out");
        volume_calls calls;
        calls.fchmod = [error](int, mode_t) {
            errno = error;
            return -1;
        };
        const scoped_volume_calls volume(calls);
        ingest_item item =
            test::local_item(source, dir / "out/IMG_0001.JPG", "", ingest_copy, collision_rename);
        EXPECT_TRUE(ingest_file(item));
        EXPECT_EQ(item.result, ingest_success);
        EXPECT_TRUE(read_text(dir / "out/IMG_0001.JPG") == photo);
        EXPECT_TRUE(read_text(source) == photo);
    }
}

// exFAT keeps 10 ms (1 s through FUSE), FAT 2 s, and FAT through FUSE stamps a renamed file
// with the time of the rename: the copy is proven by its digest, and the source, unchanged since
// it was read, goes.
TEST(IngestOnLesserVolumes, AMoveOntoCoarseTimesLetsGoOfItsSource) {
    ASSERT_FALSE(ingest_home().path().empty());
    struct row {
        const char* name;
        long step;  // the times kept are rounded down to this
        bool stamped_when_renamed;
    };
    const row rows[] = {
        {"FAT: 2 s", 2'000'000'000L, false},
        {"exFAT through FUSE: 1 s", 1'000'000'000L, false},
        {"exFAT: 10 ms", 10'000'000L, false},
        {"FAT through FUSE: stamped anew when renamed", 2'000'000'000L, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        recording_log quiet;
        temp_folder dir;
        const std::string photo = varied_bytes(200'000);
        const std::string source = put_photo(dir, "card/IMG_0002.JPG", photo);
        dir.file("card/IMG_0002.xmp", "<x:xmpmeta/>");
        dir.folder("out");
        step_ns = r.step;
        volume_calls calls;
        calls.futimens = rounding_futimens;
        if (r.stamped_when_renamed) {
            calls.rename_no_replace = [](const char* from, const char* to) {
                const int renamed = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
                return renamed == 0 ? ::utimensat(AT_FDCWD, to, nullptr, 0) : renamed;
            };
        }
        const scoped_volume_calls volume(calls);
        const auto trashed_before = test::digests_of(test::take_census(test::trash_files_folder()));
        ingest_item item =
            test::local_item(source, dir / "out/IMG_0002.JPG", "", ingest_move, collision_rename);
        EXPECT_TRUE(ingest_file(item));
        EXPECT_EQ(item.result, ingest_success);
        EXPECT_TRUE(read_text(dir / "out/IMG_0002.JPG") == photo);
        EXPECT_EQ(read_text(dir / "out/IMG_0002.xmp"), "<x:xmpmeta/>");
        EXPECT_FALSE(file_exists(source)) << "let go once its copy is proven";
        EXPECT_FALSE(file_exists(dir / "card/IMG_0002.xmp"));
        const auto trashed = test::digests_of(test::take_census(test::trash_files_folder()));
        EXPECT_EQ(trashed.count(test::digest_of_file(dir / "out/IMG_0002.JPG")),
                  trashed_before.count(test::digest_of_file(dir / "out/IMG_0002.JPG")) + 1)
            << "the source is in the Trash";
    }
}

// A photo large enough that its copy is still being written when its process is stopped.
std::string large_photo_bytes() {
    std::string bytes(std::size_t{16} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 13));
    return bytes;
}

// Three processes ingest different photos of one name into one folder under the policy
// "rename": the first is held while it writes its copy, after it found the name free; the
// second takes the name, the third one stamped with the time. The first must then take the next
// free name, never replace one, on a volume of every kind.
TEST(IngestOnLesserVolumes, SameNamedPhotosFromIngestsAtOnceAllLand) {
    ASSERT_FALSE(ingest_home().path().empty());
    const std::string large = large_photo_bytes();
    struct volume_row {
        const char* name;
        std::vector<std::string> words;
    };
    const volume_row volumes[] = {
        {"the no-replace rename", {"rename"}},
        {"no-replace refused (ntfs-3g)", {"rename", "no-replace-refused"}},
        {"no-replace and links refused (exFAT)", {"rename", "no-replace-refused", "no-links"}},
    };
    for (const volume_row& v : volumes) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(v.name) + (stream ? ", stream ingest" : ", local ingest"));
            temp_folder dir;
            const std::string photos = dir.folder("photos");
            const std::string first = dir.file("a/IMG_0001.JPG", large);
            const std::string second = dir.file("b/IMG_0001.JPG", "the second photo");
            const std::string third = dir.file("c/IMG_0001.JPG", "the third photo");
            const std::string target = photos + "/IMG_0001.JPG";

            const unique_fd watch = test::watch_writes(photos);
            ASSERT_TRUE(watch);
            const pid_t held = test::start_ingest_child(first, target, stream, v.words);
            ASSERT_GT(held, 0);
            EXPECT_FALSE(test::signal_at_first_temporary(held, SIGSTOP, watch).empty());
            EXPECT_EQ(
                test::wait_ingest_child(test::start_ingest_child(second, target, stream, v.words)),
                0);
            EXPECT_EQ(
                test::wait_ingest_child(test::start_ingest_child(third, target, stream, v.words)),
                0);
            ::kill(held, SIGCONT);
            EXPECT_EQ(test::wait_ingest_child(held), 0);

            const test::census landed = test::take_census(photos);
            EXPECT_EQ(test::digests_of(landed),
                      (std::multiset<std::string>{test::digest_of_file(first),
                                                  test::digest_of_file(second),
                                                  test::digest_of_file(third)}))
                << "each photo once, under its own name, and nothing else";
            EXPECT_TRUE(read_text(first) == large);
            EXPECT_EQ(read_text(second), "the second photo");
            EXPECT_EQ(read_text(third), "the third photo");
        }
    }
}

}  // namespace
}  // namespace osb
