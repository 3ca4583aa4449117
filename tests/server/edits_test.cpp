// The client's changes to files: moving photos with their sidecars to the Trash (of the
// temporary home), and the refusal of every path the listings could not have shown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "foundation/path.h"
#include "server/source/photo_paths.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/fuse_card.h"
#include "tests/foundation/volume_name_pairs.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

constexpr const char* five_stars =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='5'/></rdf:RDF></x:xmpmeta>";

void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Edits : public data_source_test {
  protected:
    // Whether an item of this name is in the home's Trash.
    bool in_trash(const std::string& item) const {
        return exists_no_follow(home->data + "/Trash/files/" + item);
    }
    // The prefix of this test's file names, distinct in the shared Trash.
    std::string named(const std::string& suffix) const { return name + suffix; }
};

// One exiftool value of the file, as a number where it has one ("" when absent).
std::string tag_of(const std::string& path, const std::string& tag) {
    std::string out = run_command("exiftool -n -s3 -" + tag + " " + shell_quoted(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A file the kernel refuses to rename or remove, even for root (ext4's immutable flag), while
// it lives; then as before.
class immutable_file {
  public:
    explicit immutable_file(std::string path) : path_(std::move(path)) { set(true); }
    ~immutable_file() { set(false); }
    immutable_file(const immutable_file&) = delete;
    immutable_file& operator=(const immutable_file&) = delete;
    [[nodiscard]] bool held() const { return held_; }

  private:
    void set(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) held_ = on;
        }
        ::close(fd);
    }
    std::string path_;
    bool held_ = false;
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

// Sidecars of any case go with their photo, each under the name it has.
TEST_F(Edits, TrashTakesSidecarsOfAnyCase) {
    const std::vector<std::vector<std::string>> sets = {
        {".XMP", ".thm"}, {".Xmp", ".Thm"}, {".xmp", ".THM"}};
    int n = 0;
    for (const std::vector<std::string>& set : sets) {
        const std::string stem = named("-case" + std::to_string(++n));
        SCOPED_TRACE(set.front() + " " + set.back());
        const std::string raw = dir.file(stem + ".CR2", "raw");
        for (const std::string& extension : set) dir.file(stem + extension, extension);
        const reply r = request("fs_recycle_file_list", raw);
        EXPECT_EQ(r.result, 1);
        for (const std::string& extension : set) {
            EXPECT_TRUE(in_trash(stem + extension)) << extension;
            EXPECT_FALSE(exists_no_follow(dir / (stem + extension))) << extension;
        }
    }
}

// A sidecar goes with its photo only when no other photo of its stem stays to read it: the
// usual cull of a raw and JPEG pair keeps the raw's ratings; the answer is as before.
TEST_F(Edits, TrashLeavesASidecarAnotherPhotoOfItsStemReads) {
    struct row {
        const char* what;
        std::vector<std::string> trashed;  // in one request, by suffix
        std::vector<std::string> stay;
    };
    const row rows[] = {
        {"the JPEG beside its raw", {".JPG"}, {".CR2", ".xmp", ".THM"}},
        {"the raw beside its JPEG", {".CR2"}, {".JPG"}},
        {"both in one request", {".JPG", ".CR2"}, {}},
        {"the raw alone, after its JPEG", {".CR2"}, {}},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string stem = named("-cull" + std::to_string(++n));
        const bool jpeg_gone_before = std::string_view(r.what).ends_with("after its JPEG");
        dir.file(stem + ".CR2", "raw");
        if (!jpeg_gone_before) make_photo(dir / (stem + ".JPG"));
        dir.file(stem + ".xmp", "the raw's ratings");
        dir.file(stem + ".THM", "thm");
        std::string list;
        for (const std::string& suffix : r.trashed)
            list += (list.empty() ? "" : ";") + (dir / (stem + suffix));
        const reply answer = request("fs_recycle_file_list", list);
        EXPECT_EQ(answer.answer, "files=" + list);
        for (const std::string suffix : {".CR2", ".JPG", ".xmp", ".THM"}) {
            const bool stays = std::find(r.stay.begin(), r.stay.end(), suffix) != r.stay.end();
            if (jpeg_gone_before && suffix == std::string(".JPG")) continue;
            EXPECT_EQ(exists_no_follow(dir / (stem + suffix)), stays) << suffix;
            EXPECT_EQ(in_trash(stem + suffix), !stays) << suffix;
        }
    }
}


// A photo whose sidecar cannot go to the Trash is not answered as done: the client is told,
// and the sidecar stays where it was.
TEST_F(Edits, TrashAnswersAFailureWhenASidecarCannotGo) {
    const std::string raw = dir.file(named(".CR2"), "raw");
    const std::string sidecar = dir.file(named(".xmp"), "the raw's ratings");
    const immutable_file held(sidecar);
    if (!held.held()) GTEST_SKIP() << "the test folder's volume has no immutable flag";
    // In a child: GLib's Trash leaks a little where it fails.
    const child_result child = run_in_child([&] {
        const reply r = request("fs_recycle_file_list", raw);
        return r.answer == "files=" && r.result == 0 ? 0 : 1;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_TRUE(exists_no_follow(sidecar));
}

// On real exFAT and NTFS (ignore_case) mounts, a rating and the Trash reach only a sidecar the
// volume takes for the photo's: "Maße_01.CR2" leaves "Masse_01.xmp" alone. A photo spelled in
// the request otherwise than the volume lists it (lowntfs-3g lists small letters) is not another
// photo of its own stem: its sidecar goes with it.
TEST_F(Edits, OnACardOnlyASidecarTheVolumeTakesForThePhotosIsRatedAndTrashed) {
    int skipped = 0;
    for (const fuse_volume kind : case_blind_volumes) {
        SCOPED_TRACE(fuse_volume_name(kind));
        const fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        int folder = 0;
        for (const volume_name_pair& p : volume_name_pairs) {
            SCOPED_TRACE(p.name);
            const std::string on_card = join_path(card.path(), "f" + std::to_string(++folder));
            ASSERT_TRUE(std::filesystem::create_directory(on_card));
            const std::string raw = join_path(on_card, std::string(p.stem) + ".CR2");
            const std::string sidecar = join_path(on_card, std::string(p.other) + ".xmp");
            write_text_file(sidecar, five_stars);
            write_text_file(raw, "raw");
            const bool one = p.one_on(kind);
            const reply rated = request("meta_write_coloring_rating_flagging",
                                        {{"path", raw}, {"rating", "2"}, {"datasign", "s"}});
            EXPECT_EQ(rated.answer, "files=" + raw);
            EXPECT_EQ(tag_of(sidecar, "XMP-xmp:Rating"), one ? "2" : "5");
            const reply trashed = request("fs_recycle_file_list", raw);
            EXPECT_EQ(trashed.answer, "files=" + raw);
            EXPECT_FALSE(exists_no_follow(raw));
            EXPECT_EQ(exists_no_follow(sidecar), !one);
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

TEST_F(Edits, TurnsFollowTheOrientationTables) {
    struct row {
        std::string before;  // "" for a photo without orientation
        std::string command;
        std::string after;
    } rows[] = {
        {"", "meta_rotate_image_right", "6"}, {"", "meta_rotate_image_left", "8"},
        {"6", "meta_rotate_image_left", "1"}, {"1", "meta_rotate_image_left", "8"},
        {"3", "meta_rotate_image_right", "8"}, {"8", "meta_rotate_image_right", "1"},
        {"5", "meta_rotate_image_left", "4"},
        // No orientation follows 9; the writer refuses to write 9 again: nothing is done.
        {"9", "meta_rotate_image_left", "9"},
    };
    for (const row& r : rows) {
        const std::string photo = make_photo(dir / "turn.jpg", 40, 20);
        if (!r.before.empty()) exiftool({"-IFD0:Orientation#=" + r.before}, photo);
        const reply answer = request(r.command, photo);
        const bool done = r.before != "9";
        EXPECT_EQ(answer.answer, done ? "files=" + photo : "files=") << r.before << r.command;
        EXPECT_EQ(answer.result, done ? 1 : 0);
        EXPECT_EQ(tag_of(photo, "IFD0:Orientation"), r.after) << r.before << " " << r.command;
    }
}

TEST_F(Edits, LabelRatingAndFlagAreWrittenIntoTheXmp) {
    const std::string photo = make_photo(dir / "label.jpg");
    auto record = [&] {
        return field_map(
            parse_record(request("meta_read_coloring_rating_flagging_access", photo).answer));
    };
    auto write = [&](const std::string& coloring, const std::string& rating,
                     const std::string& flagging) {
        return request("meta_write_coloring_rating_flagging",
                       {{"path", photo}, {"coloring", coloring}, {"rating", rating},
                        {"flagging", flagging}, {"datasign", "s"}});
    };
    const reply first = write("Red", "4", "1");
    EXPECT_EQ(first.answer, "files=" + photo);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(tag_of(photo, "XMP-xmp:Rating"), "4");
    EXPECT_EQ(tag_of(photo, "XMP-xmp:Label"), "Red");
    auto f = record();
    EXPECT_EQ(f.at("coloring"), "Red");
    EXPECT_EQ(f.at("rating"), "4");
    EXPECT_EQ(f.at("flagging"), "1");

    // An empty label and rating leave theirs alone; an empty flag removes the flag.
    EXPECT_EQ(write("", "", "").answer, "files=" + photo);
    f = record();
    EXPECT_EQ(f.at("coloring"), "Red");
    EXPECT_EQ(f.at("rating"), "4");
    EXPECT_EQ(f.at("flagging"), "");
    EXPECT_EQ(write("Blue", "2", "-1").result, 1);
    EXPECT_EQ(tag_of(photo, "XMP-xmp:Label"), "Blue");
    EXPECT_EQ(record().at("flagging"), "-1");
}

TEST_F(Edits, RawFilesAreRatedInTheirSidecar) {
    const std::string raw = dir.file("shot.NEF", "raw bytes stay as they are");
    const reply r = request("meta_write_coloring_rating_flagging",
                            {{"path", raw}, {"rating", "5"}, {"flagging", "1"}, {"datasign", "s"}});
    EXPECT_EQ(r.answer, "files=" + raw);
    EXPECT_EQ(read_text(raw), "raw bytes stay as they are");
    EXPECT_EQ(tag_of(dir / "shot.xmp", "XMP-xmp:Rating"), "5");
    const auto f = field_map(
        parse_record(request("meta_read_coloring_rating_flagging_access", raw).answer));
    EXPECT_EQ(f.at("rating"), "5");
    EXPECT_EQ(f.at("flagging"), "1");
}

TEST_F(Edits, ReadOnlyFilesAreLeftOut) {
    // Root writes anyway: the edits run in an unprivileged child on files it may change.
    ::chmod(dir.path().c_str(), 0777);
    const std::string a = make_photo(dir / "a.jpg"), b = make_photo(dir / "b.jpg"),
                      c = make_photo(dir / "c.jpg");
    ::chmod(a.c_str(), 0666);
    ::chmod(b.c_str(), 0444);
    ::chmod(c.c_str(), 0666);
    const std::string before = read_text(b);
    const child_result child = run_in_child([&] {
        if (!drop_privileges()) return 2;
        const std::string expected = "files=" + a + ";" + c;
        const std::string list = a + ";" + b + ";" + c;
        if (request("meta_rotate_image_left", list).answer != expected) return 3;
        const reply r = request("meta_write_coloring_rating_flagging",
                                {{"path", list}, {"rating", "3"}, {"datasign", "s"}});
        return r.answer == expected && r.result == 2 ? 0 : 4;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
    EXPECT_EQ(read_text(b), before);
    EXPECT_EQ(tag_of(a, "IFD0:Orientation"), "8");
    EXPECT_EQ(tag_of(c, "XMP-xmp:Rating"), "3");
    EXPECT_EQ(tag_of(b, "XMP-xmp:Rating"), "");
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

// A backslash is part of a name: a photo named "a\x.jpg" is listed, rated, turned and trashed
// as itself, with its own sidecar, while a folder "a" holding "x.jpg" and "x.xmp" (where "\\"
// read as "/" would lead) is never touched.
TEST_F(Edits, NamesWithBackslashesAreEditedAndTrashedAsThemselves) {
    const std::string names[] = {"a\\" + named(""), "\\" + named("-lead"),
                                 named("-two") + "\\\\b"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string folder = dir.folder(named("-in"));
        std::string decoy = name;
        std::replace(decoy.begin(), decoy.end(), '\\', '/');
        const std::string decoy_photo = make_photo(folder + "/" + decoy + ".jpg", 30, 20);
        const std::string decoy_raw = dir.file(named("-in/") + decoy + ".NEF", "decoy raw");
        const std::string decoy_sidecar = dir.file(named("-in/") + decoy + ".xmp", "decoy xmp");
        const std::string decoys[] = {read_text(decoy_photo), read_text(decoy_raw),
                                      read_text(decoy_sidecar)};
        const std::string photo = make_photo(folder + "/" + name + ".jpg");
        const std::string raw = dir.file(named("-in/") + name + ".NEF", "raw bytes");
        EXPECT_TRUE(is_editable_photo(photo));
        EXPECT_TRUE(is_editable_photo(raw));

        // Listed under its own name.
        const reply listing = request("fs_scan_file_list", folder);
        bool listed = false;
        for (const std::string& record : list_entries(listing.answer, "files=")) {
            const auto fields = field_map(parse_record(record));
            if (fields.at("url") != photo) continue;
            listed = true;
            EXPECT_EQ(fields.at("name"), name + ".jpg");
        }
        EXPECT_TRUE(listed);
        // Read: its own pixels (64 x 48), not the decoy's.
        EXPECT_EQ(jpeg_size(request("fullscreen_image", photo).answer, dir / "answer.jpg"),
                  std::make_pair(64, 48));

        // Rated and turned: the JPEG in itself, the raw file in its own sidecar.
        const reply rated = request("meta_write_coloring_rating_flagging",
                                    {{"path", photo + ";" + raw}, {"coloring", "Red"},
                                     {"rating", "3"}, {"flagging", "1"}, {"datasign", "s"}});
        EXPECT_EQ(rated.answer, "files=" + photo + ";" + raw);
        EXPECT_EQ(tag_of(photo, "XMP-xmp:Rating"), "3");
        EXPECT_EQ(tag_of(replace_extension(raw, ".xmp"), "XMP-xmp:Rating"), "3");
        EXPECT_EQ(request("meta_rotate_image_right", photo).answer, "files=" + photo);
        EXPECT_EQ(tag_of(photo, "IFD0:Orientation"), "6");

        // Trashed with its sidecar.
        const reply trashed = request("fs_recycle_file_list", raw);
        EXPECT_EQ(trashed.answer, "files=" + raw);
        EXPECT_TRUE(in_trash(name + ".NEF"));
        EXPECT_TRUE(in_trash(name + ".xmp"));
        EXPECT_FALSE(exists_no_follow(raw));

        EXPECT_EQ(read_text(decoy_photo), decoys[0]);
        EXPECT_EQ(read_text(decoy_raw), decoys[1]);
        EXPECT_EQ(read_text(decoy_sidecar), decoys[2]);
        std::filesystem::remove_all(folder);
    }
}

// A sidecar that is a link (to a system file, or to another photo's sidecar) is never written
// through: the edit is refused and the file the link leads to stays as it was.
TEST_F(Edits, LinkedSidecarsAreNeverWrittenThrough) {
    const std::string outside = dir.folder("outside");
    const std::string passwd = dir.file("outside/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    const std::string other = outside + "/other.xmp";
    make_photo(outside + "/other.jpg");
    exiftool({"-o", other, "-XMP-xmp:Rating=1"}, outside + "/other.jpg");
    ASSERT_EQ(tag_of(other, "XMP-xmp:Rating"), "1");
    const std::string targets[] = {passwd, other};
    const std::string before[] = {read_text(passwd), read_text(other)};

    string_list raws;
    for (const std::string& target : targets) {
        const std::string raw = dir.file(named("-" + std::to_string(raws.size()) + ".NEF"), "raw");
        std::filesystem::create_symlink(target, replace_extension(raw, ".xmp"));
        raws.push_back(raw);
    }
    const std::string list = join(raws, ";");
    for (const std::string command : {"meta_rotate_image_left", "meta_rotate_image_right",
                                      "meta_write_coloring_rating_flagging"}) {
        const reply r = request(command, {{"path", list}, {"rating", "5"}, {"coloring", "Red"},
                                          {"flagging", "1"}, {"datasign", "s"}});
        EXPECT_EQ(r.answer, "files=") << command;
    }
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        EXPECT_EQ(read_text(targets[i]), before[i]) << targets[i];
        EXPECT_TRUE(std::filesystem::is_symlink(replace_extension(raws[i], ".xmp")));
    }
    // The Trash takes the photo and leaves what the link leads to where it is.
    EXPECT_EQ(request("fs_recycle_file_list", list).answer, "files=" + list);
    for (std::size_t i = 0; i < std::size(targets); ++i)
        EXPECT_EQ(read_text(targets[i]), before[i]) << targets[i];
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
