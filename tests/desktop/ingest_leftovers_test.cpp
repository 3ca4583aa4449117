// What a killed ingest leaves: its hidden copy temporaries in the destination folder are
// removed by the next ingest into that folder, run in a process of its own as a later run of
// the program would be; hidden files of similar names, links, folders and temporaries younger
// than the running process stay.
#include "desktop/ingest_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/file_ops.h"
#include "tests/desktop/ingest_child.h"
#include "tests/foundation/folder_fixture.h"

namespace {

namespace fs = std::filesystem;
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

TEST(IngestLeftovers, TheNameFormIsExactlyTheCopiesOwn) {
    for (const char* name : {".copy-abc123", ".copy-ABCdef", ".copy-000000"})
        EXPECT_TRUE(osb::is_copy_temporary_name(name)) << name;
    for (const char* name :
         {".copy-abc12", ".copy-abc1234", ".copy-abc12.", ".copy-ab_123", ".copy-ab-123",
          "copy-abc123", ".Copy-abc123", ".copy-abc123.jpg", "..copy-abc12", ".copy-", ""})
        EXPECT_FALSE(osb::is_copy_temporary_name(name)) << name;
}

TEST(IngestLeftovers, TheNextIngestRemovesAKilledRunsTemporariesAndNothingElse) {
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

        ASSERT_EQ(ingest_in_child(dir / "IMG_0001.JPG", photos + "/IMG_0001.JPG", stream), 0);

        std::set<std::string> expected = foreign;
        expected.insert({".copy-Folder", ".copy-Linked", "IMG_0001.JPG"});
        EXPECT_EQ(names_in(photos), expected);
        EXPECT_TRUE(fs::exists(elsewhere)) << "a folder the ingest did not write to";
        EXPECT_TRUE(fs::exists(dir / "IMG_0001.JPG")) << "the link's target";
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
