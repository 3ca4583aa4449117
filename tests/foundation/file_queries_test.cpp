// File queries: existence, writability, dates and sizes, names of listed items.
#include "foundation/file_queries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "foundation/posix_file.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::temp_folder;

// Each test gets a fresh temporary folder holding p/q/a.jpg with the 4 bytes "jpeg", plus three
// links with absolute targets: one to that file, one to folder p/q, and one to a name never
// created. A fatal assert in SetUp skips the test body.
class FileQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        dir.folder("p/q");
        dir.file("p/q/a.jpg", "jpeg");
        ASSERT_EQ(::symlink((dir / "p/q/a.jpg").c_str(), (dir / "link_to_file").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "p/q").c_str(), (dir / "link_to_folder").c_str()), 0);
        // Nothing named "nowhere" is ever made, so "dangling" resolves to nothing, and queries
        // that follow links must report it as neither file nor folder.
        ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    }
    temp_folder dir;
};

TEST_F(FileQueries, ExistenceOfFilesFoldersAndLinks) {
    struct row {
        const char* relative;
        bool file, folder;
    };
    // Doubled and trailing slashes name the same items, and a link counts as whatever it points
    // to.
    const row rows[] = {
        {"p/q/a.jpg", true, false},
        {"p/q", false, true},
        {"p/q/", false, true},
        {"p//q//a.jpg", true, false},
        {"p/q/missing.jpg", false, false},
        {"link_to_file", true, false},
        {"link_to_folder", false, true},
        {"dangling", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.relative);
        EXPECT_EQ(file_exists(dir / r.relative), r.file);
        EXPECT_EQ(folder_exists(dir / r.relative), r.folder);
    }
    EXPECT_FALSE(file_exists(""));
    EXPECT_FALSE(folder_exists(""));
}

// The expectations show that a missing path and the empty path both count as read-only, so a true
// result does not mean the item exists.
TEST_F(FileQueries, ReadOnly) {
    const std::string locked = dir.file("locked.jpg", "x");
    // Mode 0444 clears every write bit, so only a process with effective user 0 could still write
    // the file.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    EXPECT_FALSE(is_read_only(dir / "p/q/a.jpg"));
    EXPECT_FALSE(is_read_only(dir / "p/q"));
    EXPECT_TRUE(is_read_only(dir / "p/q/missing.jpg"));
    EXPECT_TRUE(is_read_only(""));
    // The super-user may write any file whatever its mode bits.
    EXPECT_EQ(is_read_only(locked), ::geteuid() != 0);
}

TEST_F(FileQueries, DatesAreSecondsSince1970AndSizesAre64Bit) {
    const std::int64_t before = std::time(nullptr);
    const std::string photo = dir.file("photo.jpg", "0123456789");
    // utimensat takes the access time first and the modification time second; the 500 ns part must
    // not show in the whole seconds that come back.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'700'000'000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);

    std::int64_t created = 0, modified = 0, attributes = 0, size = 0;
    ASSERT_TRUE(get_file_dates(photo, created, modified, attributes, size));
    EXPECT_EQ(modified, 1'700'000'000);  // no shift by the local time zone
    EXPECT_GE(attributes, before);       // the change of the times above
    // Where there is no birth time, created falls back to the modification time; the 5-second
    // margin allows for coarse clock ticks around the file's creation.
    if (created != modified) {           // a birth time: the file was made just now
        EXPECT_GE(created, before - 5);
        EXPECT_LE(created, std::time(nullptr) + 5);
    }
    EXPECT_EQ(size, 10);

    // Five GiB is 5 × 2^30 = 5,368,709,120 bytes, past what 32 bits hold. ftruncate lengthens the
    // file without writing its bytes, and the descriptor is closed before the assert so a failure
    // leaks nothing.
    const std::string big = dir / "big.raw";
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const off_t five_gib = off_t{5} << 30;
    const bool sized = ::ftruncate(fd, five_gib) == 0;
    ::close(fd);
    ASSERT_TRUE(sized);
    ASSERT_TRUE(get_file_dates(big, created, modified, attributes, size));
    EXPECT_EQ(size, five_gib);

    // A folder is looked at successfully but reports size 0.
    ASSERT_TRUE(get_file_dates(dir / "p/q", created, modified, attributes, size));
    EXPECT_EQ(size, 0);
}

// The sentinel values prove that a failed lookup writes none of the four outputs.
TEST_F(FileQueries, DatesOfMissingItemLeaveOutputsUntouched) {
    std::int64_t created = 11, modified = 22, attributes = 33, size = 44;
    EXPECT_FALSE(get_file_dates(dir / "missing.jpg", created, modified, attributes, size));
    EXPECT_FALSE(get_file_dates("", created, modified, attributes, size));
    EXPECT_EQ(created, 11);
    EXPECT_EQ(modified, 22);
    EXPECT_EQ(attributes, 33);
    EXPECT_EQ(size, 44);
}

// One open and look gives what the path queries give, for what a request may name; only a
// regular file is opened, and a FIFO named like a photo neither blocks nor is opened.
TEST_F(FileQueries, OpenAndLookGivesWhatThePathQueriesGive) {
    // Opening a FIFO for reading blocks until a writer appears, so open_and_look must notice its
    // kind before opening it; the ".jpg" name makes it look like a photo.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    dir.file("p/q/ro.jpg", "read only");
    ASSERT_EQ(::chmod((dir / "p/q/ro.jpg").c_str(), 0444), 0);
    struct look_case {
        std::string path;
        bool opened;
    };
    const look_case cases[] = {
        {dir / "p/q/a.jpg", true},   {dir / "link_to_file", true}, {dir / "p//q/a.jpg", true},
        {dir / "p/q/ro.jpg", true},  {dir / "p/q", false},         {dir / "p/q/a.jpg/", false},
        {dir / "pipe.jpg", false},   {dir / "dangling", false},    {dir / "missing.jpg", false},
        {"", false},
    };
    for (const look_case& c : cases) {
        SCOPED_TRACE(c.path);
        const opened_file file = open_and_look(c.path);
        EXPECT_EQ(static_cast<bool>(file), c.opened);
        // The -1 sentinels are compared only when open_and_look looked, since only then did both
        // calls fill the dates.
        std::int64_t created = -1, modified = -1, attributes = -1, size = -1;
        EXPECT_EQ(file.looked_at, get_file_dates(c.path, created, modified, attributes, size));
        if (file.looked_at) {
            EXPECT_EQ(file.dates.created, created);
            EXPECT_EQ(file.dates.modified, modified);
            EXPECT_EQ(file.dates.attributes_modified, attributes);
            EXPECT_EQ(file.dates.size, size);
        }
        // This holds even for unopened paths, so a missing file yields read_only true here, as it
        // does in is_read_only.
        EXPECT_EQ(file.read_only, is_read_only(c.path));
    }
}

TEST_F(FileQueries, LastPathComponent) {
    struct row {
        std::string path, expected;
    };
    const row rows[] = {
        {dir / "p/q/a.jpg", "q"},  // an existing file gives its folder's name
        {dir / "p/q", "q"},        // a folder gives its own name
        {dir / "p/q/", "q"},
        {dir / "p/q/b.jpg", "b.jpg"},  // a missing file gives its own name
        {"plain", "plain"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        // The sentinel shows that every row overwrites out, including "plain", which has no slash
        // at all.
        std::string out = "unchanged";
        last_path_component(r.path, out);
        EXPECT_EQ(out, r.expected);
    }
}

// The trace below shows the order of candidates: the base name while it is free, then base plus
// suffix, then base, suffix, separator and a counter from 2. With "Album", "Album copy" and "Album
// copy 2" present, the answer is "Album copy 3".
TEST_F(FileQueries, UniqueFolderPath) {
    const std::string base = dir / "Album";
    EXPECT_EQ(unique_folder_path(base, " copy", " "), base);
    dir.folder("Album");
    EXPECT_EQ(unique_folder_path(base, " copy", " "), base + " copy");
    dir.folder("Album copy");
    dir.folder("Album copy 2");
    EXPECT_EQ(unique_folder_path(base, " copy", " "), base + " copy 3");
    // Only folders count: a file of the next name does not move the answer on.
    dir.file("Album copy 3", "file");
    EXPECT_EQ(unique_folder_path(base, " copy", " "), base + " copy 3");
}

// keep_existing_files filters in place, keeping order and duplicates, and returns whether anything
// is left. partition_existing_files appends to both outputs without clearing them and returns true
// only when nothing went to absent.
TEST_F(FileQueries, ExistingFileLists) {
    const std::string file = dir / "p/q/a.jpg", folder = dir / "p/q", missing = dir / "none";
    std::vector<std::string> paths = {missing, file, folder, file};
    EXPECT_TRUE(keep_existing_files(paths));
    EXPECT_EQ(paths, (std::vector<std::string>{file, file}));
    std::vector<std::string> only_missing = {missing, folder};
    EXPECT_FALSE(keep_existing_files(only_missing));
    EXPECT_TRUE(only_missing.empty());

    std::vector<std::string> existing = {"kept"}, absent;
    EXPECT_FALSE(partition_existing_files({file, missing, folder}, existing, absent));
    EXPECT_EQ(existing, (std::vector<std::string>{"kept", file}));
    EXPECT_EQ(absent, (std::vector<std::string>{missing, folder}));
    existing.clear();
    absent.clear();
    // Both take a path as file_exists does, normalised.
    const std::string spelled = dir.path() + "//p//q/a.jpg/";
    EXPECT_TRUE(partition_existing_files({file, spelled}, existing, absent));
    EXPECT_TRUE(absent.empty());
    paths = {spelled};
    EXPECT_TRUE(keep_existing_files(paths));
}

}  // namespace
}  // namespace osb
