// The client's changes to files: moving photos with their sidecars to the Trash (of the
// temporary home), and the refusal of every path the listings could not have shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "server/photo_paths.h"
#include "tests/foundation/child_process.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

class Edits : public data_source_test {
  protected:
    // Whether an item of this name is in the home's Trash.
    bool in_trash(const std::string& item) const {
        return exists_no_follow(home->data + "/Trash/files/" + item);
    }
    // The prefix of this test's file names, distinct in the shared Trash.
    std::string named(const std::string& suffix) const { return name + suffix; }
};

TEST_F(Edits, TrashTakesThePhotoAndItsSidecars) {
    const std::string raw = dir.file(named(".CR2"), "raw");
    dir.file(named(".xmp"), "xmp");
    dir.file(named(".THM"), "thm");
    const std::string jpeg = make_photo(dir / named("-b.jpg"));
    const std::string keep = make_photo(dir / named("-c.jpg"));

    const reply r = request("fs_recycle_file_list", raw + ";" + jpeg);
    EXPECT_EQ(r.answer, "files=" + raw + ";" + jpeg);
    EXPECT_EQ(r.result, 2);
    for (const std::string suffix : {".CR2", ".xmp", ".THM", "-b.jpg"}) {
        EXPECT_TRUE(in_trash(named(suffix))) << suffix;
        EXPECT_FALSE(exists_no_follow(dir / named(suffix))) << suffix;
    }
    EXPECT_TRUE(exists_no_follow(keep));
}

TEST_F(Edits, WithoutSupportWritingNothingChanges) {
    const std::string photo = make_photo(dir / named(".jpg"));
    const std::string before = read_text(photo);
    for (const std::string command :
         {"fs_recycle_file_list", "meta_rotate_image_left", "meta_rotate_image_right"}) {
        const reply r = request(command, photo, {false, true});
        EXPECT_EQ(r.answer, "files=") << command;
        EXPECT_EQ(r.result, 0) << command;
    }
    const reply r = request("meta_write_coloring_rating_flagging",
                            {{"path", photo}, {"rating", "5"}, {"coloring", "Red"},
                             {"flagging", "1"}, {"datasign", "s"}},
                            {false, true});
    EXPECT_EQ(r.answer, "files=");
    EXPECT_EQ(read_text(photo), before);
    EXPECT_FALSE(in_trash(named(".jpg")));
}

// Every edit command with a list of hostile paths: none is done, nothing changes.
TEST_F(Edits, HostilePathsAreLeftAlone) {
    const std::string folder = dir.folder("in");
    const std::string good = make_photo(folder + "/" + named(".jpg"));
    dir.file("in/" + named(".xmp"), "sidecar of the good photo");
    std::filesystem::create_symlink(good, folder + "/" + named("-link.jpg"));
    dir.file("in/" + named("-link.xmp"), "sidecar of the link");
    dir.file("in/" + named("-missing.xmp"), "sidecar of nothing");
    dir.file("in/" + named(".txt"), "text");
    dir.folder("in/" + named("-folder.jpg"));
    const std::string before = read_text(good);

    const std::string hostile[] = {
        "",
        named(".jpg"),                                            // relative
        "in/" + named(".jpg"),
        folder + "/../in/" + named(".jpg"),                       // ".." component
        folder + "/./" + named(".jpg"),
        folder + "/" + named(".jpg") + std::string(1, '\0') + ".txt",  // NUL byte
        folder + "/" + named("-folder.jpg"),                      // a folder
        folder + "/" + named("-link.jpg"),                        // a link
        folder + "/" + named("-missing.jpg"),                     // nothing there
        folder + "/" + named(".txt"),                             // not an image
        folder + "/" + named(".xmp"),
        folder,
        "/",
    };
    // Relative paths are tried from the folder that holds "in".
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const std::string& path : hostile) EXPECT_FALSE(is_editable_photo(path)) << path;
    const std::string list = join(string_list(std::begin(hostile), std::end(hostile)), ";");
    for (const std::string command :
         {"fs_recycle_file_list", "meta_rotate_image_left", "meta_rotate_image_right",
          "meta_write_coloring_rating_flagging"}) {
        const reply r = request(command, {{"path", list}, {"rating", "5"}, {"coloring", "Red"},
                                          {"flagging", "1"}, {"datasign", "s"}});
        EXPECT_EQ(r.answer, "files=") << command;
        EXPECT_EQ(r.result, 0) << command;
    }
    std::filesystem::current_path(cwd);

    EXPECT_EQ(read_text(good), before);
    for (const std::string suffix : {".xmp", "-link.jpg", "-link.xmp", "-missing.xmp", ".txt",
                                     "-folder.jpg"}) {
        EXPECT_TRUE(exists_no_follow(folder + "/" + named(suffix))) << suffix;
        EXPECT_FALSE(in_trash(named(suffix))) << suffix;
    }
    EXPECT_FALSE(exists_no_follow(dir / ("in/" + named(".jpg.new"))));
    EXPECT_TRUE(is_editable_photo(good));
}

TEST_F(Edits, SystemFilesAreLeftAlone) {
    // Run without privileges, so that a fault could not harm the system's files either.
    const child_result child = run_in_child([&] {
        if (!drop_privileges()) return 2;
        for (const std::string command : {"fs_recycle_file_list", "meta_rotate_image_left",
                                          "meta_write_coloring_rating_flagging"}) {
            const reply r = request(command, {{"path", "/etc/passwd;/etc/hostname;/bin/sh"},
                                              {"rating", "1"}, {"flagging", ""},
                                              {"datasign", "s"}});
            if (r.answer != "files=") return 1;
        }
        return 0;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_TRUE(exists_no_follow("/etc/passwd"));
}

}  // namespace
}  // namespace osb::test
