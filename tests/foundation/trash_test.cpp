// Moving items to the freedesktop.org Trash in a temporary home, with and without sidecars.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/file_sidecars.h"
#include "foundation/volume_calls.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/volume_fakes.h"

namespace osb {
namespace {

using test::exists_no_follow;
using test::read_text;
using test::temp_folder;

// GLib reads HOME and XDG_DATA_HOME once, at its first use, so one temporary home serves the
// whole process; it must be in place before the first GLib call. The items to trash are made
// in temporary folders beside it, on the device of $HOME, so they go to its Trash.
const temp_folder& temporary_home() {
    static const temp_folder home;
    static const bool set = [] {
        const std::string data = home.folder("data");
        return ::setenv("HOME", home.path().c_str(), 1) == 0 &&
               ::setenv("XDG_DATA_HOME", data.c_str(), 1) == 0;
    }();
    EXPECT_TRUE(set);
    return home;
}

class Trash : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temporary_home().path().empty());
        ASSERT_FALSE(dir.path().empty());
    }
    // Whether an item of this name is in the Trash with its record.
    static bool in_trash(const std::string& name) {
        const std::string trash = temporary_home() / "data/Trash";
        return exists_no_follow(trash + "/files/" + name) &&
               exists_no_follow(trash + "/info/" + name + ".trashinfo");
    }
    // Each test works in its own folder, with names of its own in the shared Trash.
    temp_folder dir;
    const std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(Trash, PhotoWithSidecars) {
    dir.folder("p");
    const std::string photo = dir.file("p/" + tag + ".CR2", "raw");
    dir.file("p/" + tag + ".xmp", "xmp");  // there is no .THM
    dir.file("p/" + tag + ".jpg", "stays");

    EXPECT_TRUE(trash_with_sidecars(photo, {".THM", ".xmp"}));
    EXPECT_TRUE(in_trash(tag + ".CR2"));
    EXPECT_TRUE(in_trash(tag + ".xmp"));
    EXPECT_FALSE(in_trash(tag + ".THM"));
    EXPECT_EQ(read_text(temporary_home() / "data/Trash/files/" + tag + ".CR2"), "raw");
    EXPECT_EQ(std::filesystem::directory_iterator(dir / "p")->path().filename(), tag + ".jpg");
}

TEST_F(Trash, MissingItemIsFalse) {
    EXPECT_FALSE(move_to_trash(dir / "missing.jpg"));
    EXPECT_FALSE(move_to_trash(""));
    EXPECT_FALSE(move_to_trash("/"));
    // The file's result is the answer; its existing sidecar still goes.
    dir.file(tag + ".xmp", "orphan");
    EXPECT_FALSE(trash_with_sidecars(dir / tag + ".CR2", {".THM", ".xmp"}));
    EXPECT_TRUE(in_trash(tag + ".xmp"));
}

TEST_F(Trash, PathsAreData) {
    // Quotes, backslashes, shell and script syntax are parts of the name, nothing more.
    const std::string names[] = {
        tag + " a \"quoted\" name.jpg",
        tag + " back\\slash.jpg",
        tag + " $(touch pwned) `x`; rm -rf ~.jpg",
        tag + " it's \" & end tell.jpg",
    };
    dir.file("sibling.jpg", "stays");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name, "x");
        EXPECT_TRUE(move_to_trash(path));
        EXPECT_FALSE(exists_no_follow(path));
        EXPECT_TRUE(in_trash(name));
    }
    EXPECT_EQ(read_text(dir / "sibling.jpg"), "stays");
    EXPECT_FALSE(exists_no_follow(dir / "pwned"));
}

// A backslash is part of a name: the photo and its sidecar go to the Trash as themselves, and
// what "\" read as "/" would name stays where it is.
TEST_F(Trash, NamesWithBackslashesGoAsThemselves) {
    struct row {
        std::string photo, sidecar;
        std::vector<std::string> decoys;
    };
    const row rows[] = {
        {"back\\" + tag + ".jpg", "back\\" + tag + ".xmp", {"back/" + tag + ".jpg", "back/" + tag + ".xmp"}},
        {"\\" + tag + ".CR2", "\\" + tag + ".xmp", {tag + ".CR2", tag + ".xmp"}},
        {tag + ".NEF\\", tag + ".xmp", {tag + ".NEF"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.photo);
        temp_folder d;
        const std::string photo = d.file("p/" + r.photo, "photo");
        d.file("p/" + r.sidecar, "xmp");
        for (const std::string& decoy : r.decoys) d.file("p/" + decoy, "decoy");
        EXPECT_TRUE(trash_with_sidecars(photo, {".THM", ".xmp"}));
        EXPECT_TRUE(in_trash(r.photo));
        EXPECT_TRUE(in_trash(r.sidecar));
        EXPECT_EQ(read_text(temporary_home() / "data/Trash/files/" + r.photo), "photo");
        for (const std::string& decoy : r.decoys) EXPECT_EQ(read_text(d / "p/" + decoy), "decoy");
    }
}

TEST_F(Trash, FoldersAndSidecarsInDottedFolders) {
    dir.folder(tag + " album/inner");
    EXPECT_TRUE(move_to_trash(dir / tag + " album/"));
    EXPECT_TRUE(in_trash(tag + " album"));
    EXPECT_TRUE(std::filesystem::is_directory(temporary_home() / "data/Trash/files/" + tag +
                                              " album/inner"));

    // A photo without an extension in a folder with a dot: its sidecar is beside it.
    dir.folder("a.b");
    const std::string photo = dir.file("a.b/" + tag, "raw");
    dir.file("a.b/" + tag + ".xmp", "xmp");
    EXPECT_TRUE(trash_with_sidecars(photo, {".xmp"}));
    EXPECT_TRUE(in_trash(tag));
    EXPECT_TRUE(in_trash(tag + ".xmp"));
}

// On a volume that ignores case (a card), a sidecar whose stem differs in case is the photo's:
// it goes to the Trash with it.
TEST_F(Trash, SidecarsOfAnyStemCaseOnAVolumeThatIgnoresCase) {
    struct row {
        const char* photo;
        const char* sidecar;
        bool ignores_case;
        bool goes;
    };
    const row rows[] = {
        {"IMG_0004.JPG", "img_0004.xmp", true, true},
        {"IMG_0005.CR2", "img_0005.thm", true, true},
        {"\xC3\x89T\xC3\x89_4.JPG", "\xC3\xA9t\xC3\xA9_4.xmp", true, true},
        {"IMG_0006.JPG", "img_0006.xmp", false, false},
        {"IMG_0007.JPG", "IMG_0007.Xmp", false, true},
    };
    for (const test::spellings numbering :
         {test::spellings::own_inodes, test::spellings::one_inode})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.sidecar) + (r.ignores_case ? ", ignoring case, " : ", ") +
                         test::spellings_name(numbering));
            temp_folder card;
            volume_calls calls;
            if (r.ignores_case) test::ignore_case_below(calls, card.path(), numbering);
            const scoped_volume_calls volume(calls);
            // Names of the test's own in the shared Trash.
            const std::string photo = card.file(tag + r.photo, "photo");
            const std::string sidecar = card.file(tag + r.sidecar, "sidecar");
            EXPECT_TRUE(trash_with_sidecars(photo, {".THM", ".xmp"}));
            EXPECT_FALSE(exists_no_follow(photo));
            EXPECT_EQ(exists_no_follow(sidecar), !r.goes);
        }
}

TEST_F(Trash, FolderPartIsResolvedLikeTheKernelDoes) {
    // "link/.." is the parent of the link's target, not the folder holding the link.
    dir.folder("real/sub");
    ASSERT_EQ(::symlink((dir / "real/sub").c_str(), (dir / tag + "-link").c_str()), 0);
    const std::string meant = dir.file("real/" + tag + ".jpg", "meant");
    const std::string other = dir.file(tag + ".jpg", "other");
    EXPECT_TRUE(move_to_trash(dir / tag + "-link/../" + tag + ".jpg"));
    EXPECT_FALSE(exists_no_follow(meant));
    EXPECT_EQ(read_text(other), "other");

    // A link itself goes to the Trash, not its target.
    EXPECT_TRUE(move_to_trash(dir / tag + "-link"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "real/sub"));
    EXPECT_TRUE(in_trash(tag + "-link"));
}

}  // namespace
}  // namespace osb
