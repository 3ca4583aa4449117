#include "foundation/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

namespace fs = std::filesystem;

string_list sorted(string_list list) {
    std::sort(list.begin(), list.end());
    return list;
}

const string_list kJpeg = {".jpg", ".jpeg"};

TEST(NameHasExtension, WholeEntriesIgnoringCase) {
    const struct {
        const char* name;
        string_list extensions;
        bool expected;
    } cases[] = {
        {"a.jpg", {".jpg"}, true},
        {"c.JPG", {".jpg"}, true},
        {"c.jpg", {".JPG"}, true},
        {"x.tif", {".tiff", ".tif"}, true},
        {"IMG_1.CR2", {".CRW", ".CR2", ".NEF"}, true},
        {"a.jp", {".jpg"}, false},  // a part of an entry is no match
        {"a.cr", {".CR2"}, false},
        {"a.xjpg", {".jpg"}, false},     // the dot belongs to the extension
        {"a.jpg.txt", {".jpg"}, false},  // only the last extension counts
        {"abcd.", {".jpg"}, false},      // a name ending in a dot
        {"photo", {".jpg"}, false},
        {".jpg", {".jpg"}, false},  // shorter than five bytes
        {"a.jpg", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_has_extension(c.name, c.extensions), c.expected) << c.name;
    }
}

// A folder tree that exercises the walk rules:
//   a.jpg  .b.jpg  c.JPG  d.txt  e.jpeg  link.jpg -> a.jpg  linkdir -> x
//   x/y.jpg  x/.h/q.jpg  x/.hid.jpg  x/deep/z.JPEG  x/Lib.photoslibrary/p.jpg
//   x/loop -> ..   Photos.app/inner.jpg  .hidden/h.jpg  2024.05/m.jpg
class FolderWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        for (const char* name :
             {"a.jpg", ".b.jpg", "c.JPG", "d.txt", "e.jpeg", "x/y.jpg", "x/.h/q.jpg", "x/.hid.jpg",
              "x/deep/z.JPEG", "x/Lib.photoslibrary/p.jpg", "Photos.app/inner.jpg", ".hidden/h.jpg",
              "2024.05/m.jpg"}) {
            dir.file(name);
        }
        fs::create_symlink("a.jpg", dir / "link.jpg");
        fs::create_symlink("x", dir / "linkdir");
        fs::create_symlink("..", dir / "x/loop");
    }
    string_list files(const std::string& folder, bool recursive) {
        string_list out;
        EXPECT_TRUE(list_files(folder, recursive, kJpeg, out)) << folder;
        int count = 42;
        EXPECT_TRUE(count_files(folder, recursive, kJpeg, count)) << folder;
        EXPECT_EQ(count, static_cast<int>(out.size())) << folder;
        return sorted(out);
    }

    test::temp_folder dir;
};

TEST_F(FolderWalkTest, OneLevelFileWalk) {
    // Hidden names, other extensions, symbolic links and everything in sub-folders are left out.
    EXPECT_EQ(files(dir.path(), false),
              (string_list{dir / "a.jpg", dir / "c.JPG", dir / "e.jpeg"}));
}

TEST_F(FolderWalkTest, RecursiveFileWalk) {
    // Hidden folders and packages are not entered at any depth; links are not followed.
    EXPECT_EQ(files(dir.path(), true),
              (string_list{dir / "2024.05/m.jpg", dir / "a.jpg", dir / "c.JPG", dir / "e.jpeg",
                           dir / "x/deep/z.JPEG", dir / "x/y.jpg"}));
}

TEST_F(FolderWalkTest, RootsThatYieldNothing) {
    for (bool recursive : {false, true}) {
        EXPECT_TRUE(files(dir / ".hidden", recursive).empty());
        EXPECT_TRUE(files(dir / "Photos.app", recursive).empty());
        EXPECT_TRUE(files(dir / "missing", recursive).empty());
    }
    // Below a hidden folder only the recursive walk lists files.
    EXPECT_TRUE(files(dir / "x/.h", false).empty());
    dir.file(".cache/q/r.jpg");
    EXPECT_TRUE(files(dir / ".cache/q", false).empty());
    EXPECT_EQ(files(dir / ".cache/q", true), string_list{dir / ".cache/q/r.jpg"});
    // A file given as the folder: only the recursive walk takes it.
    EXPECT_TRUE(files(dir / "a.jpg", false).empty());
    EXPECT_EQ(files(dir / "a.jpg", true), string_list{dir / "a.jpg"});
}

TEST(FileWalk, DoesNotEnterAnotherMountedFileSystem) {
    struct stat dev {
    }, shm{};
    if (stat("/dev", &dev) != 0 || stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev) {
        GTEST_SKIP() << "needs /dev/shm mounted below /dev";
    }
    std::string name = "/dev/shm/walks-XXXXXX.jpg";
    int fd = mkstemps(name.data(), 4);
    ASSERT_GE(fd, 0);
    close(fd);
    string_list out;
    EXPECT_TRUE(list_files("/dev/shm", false, kJpeg, out));
    EXPECT_NE(std::find(out.begin(), out.end(), name), out.end());
    out.clear();
    EXPECT_TRUE(list_files("/dev", true, kJpeg, out));
    EXPECT_EQ(std::find(out.begin(), out.end(), name), out.end());
    unlink(name.c_str());
}

TEST_F(FolderWalkTest, RootSpellings) {
    // A dot inside a folder name is no hidden component.
    EXPECT_EQ(files(dir / "2024.05", false), string_list{dir / "2024.05/m.jpg"});
    // The root is normalised; a symbolic link given as the root is followed.
    EXPECT_EQ(files(dir.path() + "//x/", false), string_list{dir / "x/y.jpg"});
    EXPECT_EQ(files(dir / "linkdir", false), string_list{dir / "linkdir/y.jpg"});
}

TEST_F(FolderWalkTest, WalkThatCannotStart) {
    string_list out;
    int count = 7;
    EXPECT_FALSE(list_files("", false, kJpeg, out));
    EXPECT_FALSE(count_files("", true, kJpeg, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(FolderWalkTest, UnreadableFoldersGiveNothing) {
    // Permissions do not bind root, so the walks run in a child as an unprivileged user, who
    // may reach the temporary folder but not enter "locked".
    dir.file("locked/l.jpg");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    const auto walk_finds = [](const std::string& folder, bool recursive, std::size_t expected) {
        string_list out;
        int count = -1;
        return list_files(folder, recursive, kJpeg, out) &&
               count_files(folder, recursive, kJpeg, count) && out.size() == expected &&
               count == static_cast<int>(expected);
    };
    const test::child_result child = test::run_in_child([&] {
        if (!test::drop_privileges()) return 10;
        if (!walk_finds(dir / "locked", false, 0)) return 1;
        if (!walk_finds(dir.path(), true, 6)) return 2;
        string_list folders;
        if (!list_folders(dir / "locked", false, folders) || !folders.empty()) return 3;
        return 0;
    });
    ASSERT_TRUE(child.exited);
    if (child.code == 10) GTEST_SKIP() << "cannot run a child as an unprivileged user here";
    EXPECT_EQ(child.code, 0) << "1: the locked folder's walk, 2: the whole walk, 3: folders";
}

TEST_F(FolderWalkTest, FileWalkOfTheRootFolder) {
    // "/" is walked as the root folder, not refused.
    for (const char* root : {"/", "//"}) {
        string_list out;
        EXPECT_TRUE(list_files(root, false, kJpeg, out)) << root;
        for (const std::string& path : out) {
            EXPECT_EQ(path.rfind('/'), 0u) << path;
        }
    }
}

TEST_F(FolderWalkTest, ListFoldersOneLevel) {
    string_list out{"kept"};
    EXPECT_TRUE(list_folders(dir.path(), false, out));
    // Not hidden, not a package, not a link, not a file.
    EXPECT_EQ(sorted(out), (string_list{dir / "2024.05", dir / "x", "kept"}));
}

TEST_F(FolderWalkTest, ListFoldersRecursive) {
    string_list out;
    EXPECT_TRUE(list_folders(dir.path(), true, out));
    // Hidden items directly inside are left out with their contents; hidden folders deeper down,
    // packages and links to folders are listed; links are not entered.
    EXPECT_EQ(sorted(out), (string_list{dir / "2024.05", dir / "Photos.app", dir / "linkdir",
                                        dir / "x", dir / "x/.h", dir / "x/Lib.photoslibrary",
                                        dir / "x/deep", dir / "x/loop"}));
}

TEST_F(FolderWalkTest, ListFoldersOfMissingFolder) {
    for (bool recursive : {false, true}) {
        string_list out;
        EXPECT_TRUE(list_folders(dir / "missing", recursive, out));
        EXPECT_TRUE(list_folders("", recursive, out));
        EXPECT_TRUE(list_folders(dir / "a.jpg", recursive, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(FolderWalkTest, Packages) {
    dir.folder("Old.APP");
    dir.folder("a.app.bak");
    dir.folder("x.apps");
    dir.file("f.app");
    const struct {
        std::string path;
        bool package;
    } cases[] = {
        {dir / "Photos.app", true}, {dir / "Photos.app/", true},
        {dir / "Old.APP", true},    {dir / "x/Lib.photoslibrary", true},
        {dir / "a.app.bak", false}, {dir / "x.apps", false},
        {dir / "f.app", false},     {dir / "missing.app", false},
        {dir / "x", false},         {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_package(c.path), c.package) << c.path;
}

TEST_F(FolderWalkTest, BrowsableFolders) {
    const struct {
        std::string path;
        bool browsable;
    } cases[] = {
        {dir / "x", true},
        {dir / "2024.05", true},
        {dir / ".hidden", false},
        {dir / "Photos.app", false},
        {dir / "missing", false},
        {"", false},
        {"/", false},
        {"/usr", false},
        {"/bin", false},
        {"/proc", false},
        {"/etc", false},
        {"/tmp", false},
        {"/var", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_browsable_folder(c.path), c.browsable) << c.path;
}

TEST(RootFolderListing, LeavesOutSystemFolders) {
    string_list one_level;
    EXPECT_TRUE(list_folders("/", false, one_level));
    for (const std::string& path : one_level) {
        EXPECT_EQ(path.rfind('/'), 0u) << path;
        for (const char* system : {"/usr", "/proc", "/etc", "/bin", "/dev", "/sys", "/var"}) {
            EXPECT_NE(path, system);
        }
    }
}

}  // namespace
}  // namespace osb
