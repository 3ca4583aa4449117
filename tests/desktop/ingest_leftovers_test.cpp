// What a killed ingest leaves: its hidden copy temporaries in the destination folder are
// removed by the next ingest into that folder, run in a process of its own as a later run of
// the program would be, also when the folder is reached through a link; a file of that name
// form that no ingest is known to have made goes to the Trash; hidden files of similar names,
// links, folders, temporaries younger than the running process and the temporary another
// ingest is still writing stay.
#include "desktop/ingest_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/file_ops.h"
#include "foundation/live_temporary.h"
#include "foundation/log_recorder.h"
#include "foundation/posix_file.h"
#include "tests/desktop/ingest_child.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using osb::test::ingest_home;
using osb::test::ingest_in_child;
using osb::test::temp_folder;

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A temporary made as a copy makes one, holding part of a file, as a killed run leaves it.
std::string leave_temporary(const std::string& folder) {
    std::string pattern = folder + "/.copy-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    const char partial[] = "\xFF\xD8\xFF\xE0 half a photo";
    (void)!::write(fd, partial, sizeof partial - 1);
    ::close(fd);
    return pattern;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A photo large enough that its copy is still being written when the child is stopped.
std::string put_large_photo(const std::string& path) {
    std::string bytes(std::size_t{64} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 13));
    put(path, bytes);
    return path;
}

// A temporary exactly as an ingest killed in the middle of its copy leaves it. Its name.
std::string killed_ingest_leftover(const std::string& source, const std::string& folder,
                                   const std::string& destination, bool stream) {
    const osb::unique_fd watch = osb::test::watch_writes(folder);
    if (!watch) return {};
    const pid_t child = osb::test::start_ingest_child(source, destination, stream);
    const std::string name = osb::test::signal_at_first_temporary(child, SIGKILL, watch);
    (void)osb::test::wait_ingest_child(child);
    return name;
}

// The digests of the files in the Trash.
std::multiset<std::string> trashed_digests() {
    return osb::test::digests_of(osb::test::take_census(osb::test::trash_files_folder()));
}

TEST(IngestLeftovers, TheNameFormIsExactlyTheCopiesOwn) {
    for (const char* name : {".copy-abc123", ".copy-ABCdef", ".copy-000000"})
        EXPECT_TRUE(osb::is_copy_temporary_name(name)) << name;
    for (const char* name :
         {".copy-abc12", ".copy-abc1234", ".copy-abc12.", ".copy-ab_123", ".copy-ab-123",
          "copy-abc123", ".Copy-abc123", ".copy-abc123.jpg", "..copy-abc12", ".copy-", ""})
        EXPECT_FALSE(osb::is_copy_temporary_name(name)) << name;
}

TEST(IngestLeftovers, TheNextIngestRemovesAKilledRunsTemporariesAndNothingElse) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream ingest" : "local ingest");
        temp_folder dir;
        const std::string photos = dir / "photos";
        const std::string other = dir / "other";
        fs::create_directories(photos);
        fs::create_directories(other);
        put(dir / "IMG_0001.JPG", "the photo's bytes");

        // A killed run's temporaries in the destination folder and in another folder.
        std::set<std::string> leftovers;
        for (int i = 0; i < 3; ++i)
            leftovers.insert(fs::path(leave_temporary(photos)).filename().string());
        const std::string elsewhere = leave_temporary(other);
        // Hidden names that are not the copies' own, and items that are no regular files.
        const std::set<std::string> foreign = {".copy-abc12",  ".copy-abc1234", ".copy-abc123.jpg",
                                               ".copy-ab_123", "copy-abc123",   ".Copy-abc123",
                                               "kept.jpg"};
        for (const std::string& name : foreign) put(photos + "/" + name, "not ours");
        fs::create_directory(photos + "/.copy-Folder");
        fs::create_symlink(dir / "IMG_0001.JPG", photos + "/.copy-Linked");
        ASSERT_EQ(leftovers.size(), 3u);
        const std::string partial_digest =
            osb::test::digest_of_file(photos + "/" + *leftovers.begin());
        const std::size_t trashed_before = trashed_digests().count(partial_digest);

        ASSERT_EQ(ingest_in_child(dir / "IMG_0001.JPG", photos + "/IMG_0001.JPG", stream), 0);
        // Made by hand, not by a copy: nothing proves an ingest made them, so they are kept in
        // the Trash.
        EXPECT_EQ(trashed_digests().count(partial_digest), trashed_before + 3);

        std::set<std::string> expected = foreign;
        expected.insert({".copy-Folder", ".copy-Linked", "IMG_0001.JPG"});
        EXPECT_EQ(names_in(photos), expected);
        EXPECT_TRUE(fs::exists(elsewhere)) << "a folder the ingest did not write to";
        EXPECT_TRUE(fs::exists(dir / "IMG_0001.JPG")) << "the link's target";
    }
}

// Two ingests into one folder: the second starts while the first is still writing its copy
// (held stopped there), sweeps the folder, and must leave that copy alone.
TEST(IngestLeftovers, TwoIngestsIntoOneFolderBothSucceed) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream ingest" : "local ingest");
        temp_folder dir;
        const std::string photos = dir / "photos";
        fs::create_directories(photos);
        const std::string first = put_large_photo(dir / "IMG_0001.JPG");
        put(dir / "IMG_0002.JPG", "the second photo");

        const osb::unique_fd watch = osb::test::watch_writes(photos);
        ASSERT_TRUE(watch);
        const pid_t writing =
            osb::test::start_ingest_child(first, photos + "/IMG_0001.JPG", stream);
        ASSERT_GT(writing, 0);
        const std::string temporary = osb::test::signal_at_first_temporary(writing, SIGSTOP, watch);
        EXPECT_FALSE(temporary.empty());
        EXPECT_TRUE(fs::exists(photos + "/" + temporary)) << "stopped while it writes";

        EXPECT_EQ(ingest_in_child(dir / "IMG_0002.JPG", photos + "/IMG_0002.JPG", stream), 0);
        EXPECT_TRUE(fs::exists(photos + "/" + temporary)) << "a copy still being written";

        ::kill(writing, SIGCONT);
        EXPECT_EQ(osb::test::wait_ingest_child(writing), 0);
        EXPECT_EQ(osb::test::digest_of_file(photos + "/IMG_0001.JPG"),
                  osb::test::digest_of_file(first));
        EXPECT_EQ(osb::test::read_text(photos + "/IMG_0002.JPG"), "the second photo");
        EXPECT_EQ(names_in(photos), (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
        for (const char* name : {"/IMG_0001.JPG", "/IMG_0002.JPG"}) {
            char value[8];
            EXPECT_LT(
                ::getxattr((photos + name).c_str(), osb::copy_temporary_mark, value, sizeof value),
                0)
                << name << ": a placed copy carries no temporary's mark";
        }
    }
}

// A file of the temporaries' name form that no ingest is known to have made (the user's own
// notes) is not removed: it stays or goes to the Trash, whole.
TEST(IngestLeftovers, AUsersFileOfThatNameSurvives) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream ingest" : "local ingest");
        temp_folder dir;
        const std::string photos = dir / "photos";
        fs::create_directories(photos);
        put(dir / "IMG_0003.JPG", "the photo's bytes");
        const std::string notes = std::string("my notes, ") + (stream ? "stream" : "local");
        put(photos + "/.copy-ab12CD", notes);
        const std::string digest = osb::test::digest_of_file(photos + "/.copy-ab12CD");

        ASSERT_EQ(ingest_in_child(dir / "IMG_0003.JPG", photos + "/IMG_0003.JPG", stream), 0);

        const bool in_place = fs::exists(photos + "/.copy-ab12CD") &&
                              osb::test::read_text(photos + "/.copy-ab12CD") == notes;
        EXPECT_TRUE(in_place || trashed_digests().count(digest) == 1)
            << "the notes are neither in place nor in the Trash";
    }
}

// A destination folder reached through a link (Pictures on another disk) is swept too: a killed
// ingest's temporary there is removed (not sent to the Trash), and nothing else is touched.
TEST(IngestLeftovers, LeftoversUnderALinkedDestinationAreRemoved) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream ingest" : "local ingest");
        temp_folder dir;
        const std::string disk = dir / "disk/Pictures";
        fs::create_directories(disk);
        fs::create_directory_symlink(disk, dir / "Pictures");
        const std::string linked = dir / "Pictures";
        const std::string big = put_large_photo(dir / "IMG_0004.JPG");
        put(dir / "IMG_0005.JPG", "the next photo");

        const std::string left =
            killed_ingest_leftover(big, disk, linked + "/IMG_0004.JPG", stream);
        ASSERT_FALSE(left.empty());
        ASSERT_TRUE(fs::exists(disk + "/" + left)) << "the killed run left its temporary";
        const std::multiset<std::string> trash_before = trashed_digests();
        const std::string left_digest = osb::test::digest_of_file(disk + "/" + left);

        ASSERT_EQ(ingest_in_child(dir / "IMG_0005.JPG", linked + "/IMG_0005.JPG", stream), 0);

        EXPECT_EQ(names_in(disk), (std::set<std::string>{"IMG_0005.JPG"}));
        EXPECT_EQ(trashed_digests().count(left_digest), trash_before.count(left_digest))
            << "an ingest's own leftover is removed, not kept in the Trash";
        EXPECT_TRUE(fs::is_symlink(linked));
    }
}

// A folder that cannot be looked through is named in the log, with the reason.
TEST(IngestLeftovers, AFolderThatCannotBeLookedThroughSaysWhy) {
    temp_folder dir;
    put(dir / "plain", "a file, not a folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct row {
        std::string folder;
        const char* reason;
    };
    const row rows[] = {
        {dir / "missing", "No such file or directory"},
        {dir / "plain", "Not a directory"},
        {dir / "dangling", "No such file or directory"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.folder);
        osb::recording_log log;
        EXPECT_EQ(osb::remove_ingest_leftovers(r.folder), 0);
        EXPECT_TRUE(log.contains(r.folder)) << log.text();
        EXPECT_TRUE(log.contains(r.reason)) << log.text();
    }
}

TEST(IngestLeftovers, ATemporaryYoungerThanTheRunningProcessStays) {
    temp_folder dir;
    const std::string photos = dir / "photos";
    fs::create_directories(photos);
    put(dir / "IMG_0002.JPG", "the photo's bytes");
    // Made after this process started: it may be a copy this process is writing.
    const std::string young = leave_temporary(photos);
    ASSERT_FALSE(young.empty());
    osb::ingest_item item;
    item.source.set(dir / "IMG_0002.JPG", "", "");
    item.destination.set(photos + "/IMG_0002.JPG", "", "");
    ASSERT_TRUE(osb::ingest_file(item));
    EXPECT_EQ(item.result, osb::ingest_success);
    EXPECT_TRUE(fs::exists(young));
    EXPECT_EQ(osb::remove_ingest_leftovers(photos), 0);
    EXPECT_TRUE(fs::exists(young));
}

}  // namespace
