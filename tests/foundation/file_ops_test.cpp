// File operations: copy, move, delete, folder creation and removal, sidecar families.
#include "foundation/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "foundation/file_sidecars.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::exists_no_follow;
using test::names_in;
using test::read_text;
using test::temp_folder;

// Each test gets a fresh temp_folder. SetUp stops the test when its path is empty, before any step
// builds file names from it.
class FileOps : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    temp_folder dir;
};

// This table covers the four cases of a target that is present or absent, with overwrite on or
// off. Only an existing target with overwrite off fails, and that target keeps "old". Each row
// makes its own temp_folder, so a file left by one row never becomes another row's existing
// target.
TEST_F(FileOps, CopyFileKeepsOrReplacesTheTarget) {
    struct row {
        const char* name;
        bool target_exists, overwrite, expected;
        const char* target_after;
    };
    const row rows[] = {
        {"new target", false, false, true, "source"},
        {"new target, overwrite", false, true, true, "source"},
        {"existing target kept", true, false, false, "old"},
        {"existing target replaced", true, true, true, "source"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder d;
        const std::string from = d.file("a.jpg", "source");
        d.folder("out");
        if (r.target_exists) d.file("out/b.jpg", "old");
        // Whatever the result, the source must still read "source": copying never consumes it.
        EXPECT_EQ(copy_file(from, d / "out/b.jpg", r.overwrite), r.expected);
        EXPECT_EQ(read_text(d / "out/b.jpg"), r.target_after);
        EXPECT_EQ(read_text(from), "source");
        EXPECT_EQ(names_in(d / "out"), std::vector<std::string>{"b.jpg"});  // no temporary left
    }
}

// In times, index 0 is the access time and index 1 the modification time, as utimensat defines.
// Only the modification time, 1'650'000'000, is checked on the copy.
TEST_F(FileOps, CopyFileKeepsModeAndModificationTime) {
    const std::string from = dir.file("a.jpg", std::string(300'000, 'x'));
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'650'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
    ASSERT_TRUE(copy_file(from, dir / "b.jpg", false));
    struct stat copied;
    ASSERT_EQ(::stat((dir / "b.jpg").c_str(), &copied), 0);
    // Masking with 07777 drops the file-type bits from st_mode, so only the permission bits, 0640
    // here, are compared.
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1'650'000'000);
    EXPECT_EQ(read_text(dir / "b.jpg"), std::string(300'000, 'x'));
}

// Every call here fails: a missing source, a target under folders that don't exist, a folder as
// source, a folder as target, and an empty source. The listing afterwards proves none of them left
// a partial file or a temporary behind.
TEST_F(FileOps, CopyFileFailures) {
    const std::string from = dir.file("a.jpg", "source");
    dir.folder("folder");
    EXPECT_FALSE(copy_file(dir / "missing.jpg", dir / "b.jpg", true));
    EXPECT_FALSE(copy_file(from, dir / "no/such/folder/b.jpg", true));
    EXPECT_FALSE(copy_file(dir / "folder", dir / "copy", true));
    EXPECT_FALSE(copy_file(from, dir / "folder", true));  // a folder is not replaced by a file
    EXPECT_FALSE(copy_file("", dir / "b.jpg", true));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.jpg", "folder"}));
    // Onto itself with overwrite: the content survives.
    EXPECT_TRUE(copy_file(from, from, true));
    EXPECT_EQ(read_text(from), "source");
}

// move_file replaces an existing target, so b.jpg ends up holding "a". move_into_folder refuses
// when the folder already holds that name, and both files stay as they were.
TEST_F(FileOps, MoveFileReplacesAndMoveIntoFolderKeeps) {
    const std::string a = dir.file("a.jpg", "a");
    dir.file("b.jpg", "b");
    EXPECT_TRUE(move_file(a, dir / "b.jpg"));
    EXPECT_FALSE(exists_no_follow(a));
    EXPECT_EQ(read_text(dir / "b.jpg"), "a");
    EXPECT_FALSE(move_file(a, dir / "c.jpg"));  // already gone

    dir.folder("into");
    dir.file("into/b.jpg", "kept");
    EXPECT_FALSE(move_into_folder(dir / "b.jpg", dir / "into"));
    EXPECT_EQ(read_text(dir / "b.jpg"), "a");
    EXPECT_EQ(read_text(dir / "into/b.jpg"), "kept");
    dir.file("c.jpg", "c");
    // The trailing slash on "into/" still places the file at into/c.jpg.
    EXPECT_TRUE(move_into_folder(dir / "c.jpg", dir / "into/"));
    EXPECT_EQ(read_text(dir / "into/c.jpg"), "c");
    EXPECT_FALSE(exists_no_follow(dir / "c.jpg"));
    // Folders move too.
    dir.folder("sub/inner");
    EXPECT_TRUE(move_into_folder(dir / "sub", dir / "into"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "into/sub/inner"));
}

// Every row works in its own caseN subfolder of the shared dir, numbered by n, so earlier rows
// leave nothing in later rows' way. move_file_no_replace must refuse any existing target, even an
// empty folder or a dangling link.
TEST_F(FileOps, MoveFileNoReplaceKeepsWhateverIsAtTheTarget) {
    enum class item { nothing, file, folder, dangling_link };
    struct row {
        const char* name;
        bool source_is_folder;
        item target;
        bool expected;
    };
    const row rows[] = {
        {"file to a free name", false, item::nothing, true},
        {"folder to a free name", true, item::nothing, true},
        {"file onto a file", false, item::file, false},
        {"file onto a folder", false, item::folder, false},
        {"folder onto an empty folder", true, item::folder, false},
        {"folder onto a file", true, item::file, false},
        {"file onto a dangling link", false, item::dangling_link, false},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string base = "case" + std::to_string(n++);
        const std::string from =
            r.source_is_folder ? dir.folder(base + "/from") : dir.file(base + "/from", "moved");
        const std::string to = dir / (base + "/to");
        if (r.target == item::file) dir.file(base + "/to", "kept");
        if (r.target == item::folder) dir.folder(base + "/to");
        // The link points at a name that is never created. exists_no_follow still sees the link,
        // while a check that follows links would report nothing there.
        if (r.target == item::dangling_link)
            std::filesystem::create_symlink(dir / (base + "/nowhere"), to);

        // A trailing "/" is added to every source, plain files included. The rows still expect the
        // move to succeed wherever the target is free.
        EXPECT_EQ(move_file_no_replace(from + "/", to), r.expected);
        // The source is gone exactly when the move reported success, and kept whole when it was
        // refused.
        EXPECT_EQ(exists_no_follow(from), !r.expected);
        if (r.target == item::file) EXPECT_EQ(read_text(to), "kept");
        if (r.target == item::folder) EXPECT_TRUE(std::filesystem::is_empty(to));
        if (r.target == item::dangling_link) EXPECT_TRUE(std::filesystem::is_symlink(to));
        if (r.expected && !r.source_is_folder) EXPECT_EQ(read_text(to), "moved");
        if (r.expected && r.source_is_folder) EXPECT_TRUE(std::filesystem::is_directory(to));
    }
}

// The rows run in order against one shared folder. "missing" reports false, yet counts as gone
// because nothing was ever there.
TEST_F(FileOps, DeleteFile) {
    struct row {
        const char* relative;
        bool expected, gone;
    };
    dir.file("a.jpg", "a");
    dir.folder("empty");
    dir.folder("full");
    dir.file("full/x", "x");
    const row rows[] = {
        {"a.jpg", true, true},
        {"empty", true, true},
        {"full", false, false},  // only an empty folder goes
        {"missing", false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.relative);
        EXPECT_EQ(delete_file(dir / r.relative), r.expected);
        EXPECT_EQ(!exists_no_follow(dir / r.relative), r.gone);
    }
    EXPECT_FALSE(delete_file(""));
}

// create_folder makes a single level only. It fails when the folder already exists and when its
// parent is missing.
TEST_F(FileOps, CreateFolder) {
    dir.folder("exists");
    struct row {
        std::string path;
        bool expected;
    };
    const row rows[] = {
        {dir / "new", true},
        {dir / "exists", false},
        {dir / "missing/new", false},
        {"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(create_folder(r.path), r.expected);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
    // The failed "missing/new" call must not have created the missing parent as a side effect.
    EXPECT_FALSE(exists_no_follow(dir / "missing"));
}

// make_folders creates every missing level, accepts a trailing slash, and reports true when the
// folder already exists.
TEST_F(FileOps, MakeFoldersFromTheTopDown) {
    EXPECT_TRUE(make_folders(dir / "new/deeper/"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/deeper"));
    EXPECT_TRUE(make_folders(dir / "new"));  // already there
    // A file on the way: nothing can be made, yet the answer stays true.
    dir.file("file", "x");
    EXPECT_TRUE(make_folders(dir / "file/below"));
    EXPECT_FALSE(exists_no_follow(dir / "file/below"));
    // An empty path makes nothing and still reports true.
    EXPECT_TRUE(make_folders(""));
}

// "my folder 2" and "my" share a prefix with "my folder". They must survive, so removal goes by
// the exact tree, not by a name match. The link inside points outside the tree.
TEST_F(FileOps, RemoveFolderTreeRemovesOnlyThatTree) {
    dir.folder("my folder/inner");
    dir.file("my folder/inner/a.jpg", "a");
    dir.folder("my folder 2");
    dir.folder("my");
    dir.folder("outside");
    const std::string keep = dir.file("outside/keep.jpg", "keep");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "my folder/link").c_str()), 0);

    EXPECT_TRUE(remove_folder_tree(dir / "my folder"));
    EXPECT_FALSE(exists_no_follow(dir / "my folder"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"my", "my folder 2", "outside"}));
    EXPECT_EQ(read_text(keep), "keep");  // the link went, not what it pointed at

    // A missing path and an empty path both count as success, since there is nothing to remove.
    EXPECT_TRUE(remove_folder_tree(dir / "missing"));
    EXPECT_TRUE(remove_folder_tree(""));
    EXPECT_TRUE(remove_folder_tree(dir / "outside/keep.jpg"));  // a single file
    EXPECT_FALSE(exists_no_follow(keep));
}

// The expected names show how sidecars are found: the photo's stem plus each listed extension,
// with the case of the extension as given. Copies and moves rename each sidecar to the target's
// stem, so IMG_1.xmp becomes COPY.xmp.
TEST_F(FileOps, SidecarFamilies) {
    const string_list sidecars = {".THM", ".xmp"};
    dir.folder("in");
    dir.folder("out");
    const std::string photo = dir.file("in/IMG_1.CR2", "raw");
    dir.file("in/IMG_1.xmp", "xmp");  // no .THM: simply not found

    EXPECT_TRUE(copy_with_sidecars(photo, dir / "out/COPY.CR2", false, sidecars));
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"COPY.CR2", "COPY.xmp"}));

    EXPECT_TRUE(move_with_sidecars(dir / "out/COPY.CR2", dir / "out/MOVED.CR2", sidecars));
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"MOVED.CR2", "MOVED.xmp"}));

    dir.folder("into");
    EXPECT_TRUE(move_into_folder_with_sidecars(dir / "out/MOVED.CR2", dir / "into", sidecars));
    EXPECT_EQ(names_in(dir / "into"), (std::vector<std::string>{"MOVED.CR2", "MOVED.xmp"}));
    EXPECT_TRUE(names_in(dir / "out").empty());

    EXPECT_TRUE(delete_with_sidecars(dir / "into/MOVED.CR2", sidecars));
    EXPECT_TRUE(names_in(dir / "into").empty());

    // The file's result counts, not the sidecars': a missing file fails, yet its sidecar goes.
    dir.file("into/LONE.xmp", "xmp");
    EXPECT_FALSE(delete_with_sidecars(dir / "into/LONE.CR2", sidecars));
    EXPECT_TRUE(names_in(dir / "into").empty());

    // A sidecar name that is a folder is left alone.
    dir.file("in/IMG_2.CR2", "raw");
    // A folder named like a sidecar is left in place, and the photo's deletion still reports true.
    dir.folder("in/IMG_2.xmp");
    EXPECT_TRUE(delete_with_sidecars(dir / "in/IMG_2.CR2", sidecars));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "in/IMG_2.xmp"));
}

// The list forms work through every path but report the result of the last one. An empty list
// reports false.
TEST_F(FileOps, ListFormsAnswerForTheLastPath) {
    const string_list sidecars = {".xmp"};
    dir.folder("out");
    const std::string a = dir.file("a.jpg", "a"), b = dir.file("b.jpg", "b");
    dir.file("a.xmp", "ax");
    EXPECT_FALSE(copy_files_to_folder({}, dir / "out", false, sidecars));
    // missing.jpg fails, but b.jpg comes last and succeeds, so the call is true. a.xmp is copied
    // along with a.jpg.
    EXPECT_TRUE(copy_files_to_folder({dir / "missing.jpg", a, b}, dir / "out", false, sidecars));
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.jpg", "a.xmp", "b.jpg"}));
    // Here a.jpg is copied again with overwrite on, but the trailing missing path makes the answer
    // false.
    EXPECT_FALSE(copy_files_to_folder({a, dir / "missing.jpg"}, dir / "out", true, sidecars));

    dir.folder("into");
    EXPECT_TRUE(
        move_files_into_folder({dir / "out/a.jpg", dir / "out/b.jpg"}, dir / "into", sidecars));
    EXPECT_EQ(names_in(dir / "into"), (std::vector<std::string>{"a.jpg", "a.xmp", "b.jpg"}));
    EXPECT_FALSE(delete_files({}, sidecars));
    EXPECT_TRUE(delete_files({dir / "into/a.jpg", dir / "into/b.jpg"}, sidecars));
    EXPECT_TRUE(names_in(dir / "into").empty());
    EXPECT_FALSE(trash_files({}, sidecars));
}

}  // namespace
}  // namespace osb
