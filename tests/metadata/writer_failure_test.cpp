// The metadata writer when things go wrong: unreadable or damaged files, refused values,
// blocks too large for their place, files the user cannot write, a full disk, a crash before
// the commit and another program changing the photo meanwhile. Each leaves the photo
// byte-identical, adds no file and reports false.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "foundation/notifications.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/writer/metadata_writer.h"
#include "metadata/writer/write_metadata.h"
#include "tests/foundation/child_process.h"
#include "writer_fixtures.h"

namespace {

using test::byte_vector;

// Builds a one-entry tag list through meta::add_tag. Only the group, key and value change between
// callers; the other arguments are passed as they stand.
meta::tag_list one_tag(const std::string& group, const std::string& key, const std::string& value) {
    meta::tag_list out;
    meta::add_tag(out, "", group, key, value, "", 1, 1);
    return out;
}

// The two write_parts values are passed to write_tags_to_file as both of its mask arguments. They
// differ only in their first and third flags; sidecar_and_file is the one used where a raw file
// and its sidecar are written together.
constexpr meta::write_parts whole_file{false, true, true, true, true};
constexpr meta::write_parts sidecar_and_file{true, true, false, true, true};

// One row of the refusal table. The name is the file's name inside a fresh temp dir, and empty
// bytes mean no file is written at all. The message is a substring that must appear in the
// writer's log.
struct refused_case {
    std::string name;
    byte_vector bytes;  // the photo (none: no file)
    meta::tag_list tags;
    std::string message;
};

// Puts the "Exif" header and its two NUL bytes before the TIFF bytes, then wraps the result as an
// APP1 segment. Building the std::string with an explicit length of 6 keeps both NULs, which a
// plain literal would cut at the first one.
byte_vector exif_app1(const byte_vector& tiff) {
    byte_vector payload = test::bytes_of(std::string("Exif\0\0", 6));
    test::append(payload, tiff);
    return test::segment(0xE1, payload);
}

// Every row must make write_metadata return false, log its message, and leave the folder byte for
// byte and name for name as it was.
TEST(WriterRefuses, DamagedFilesAndRefusedValuesChangeNothing) {
    const auto rating = one_tag("xmp", "xmp:Rating", "3");
    // A valid JPEG cut to its first 30 bytes, so the file ends partway through. The row for it
    // expects a parse failure rather than a rewrite of what is left.
    byte_vector cut_segment = test::tiny_jpeg();
    cut_segment.resize(30);
    // The value is 70000 bytes, more than a JPEG segment's 16-bit length field can hold (at most
    // 65535). It can fit in neither an XMP nor an Exif segment, which gives the two "too large"
    // rows.
    byte_vector huge_value(70000, 'x');
    // UTF-16 packets that are not whole: an odd length, a lone surrogate.
    const byte_vector utf16 = test::encoded(test::rdf_packet("xmp:Rating='1'"), 2, false, true);
    // Dropping the last byte leaves half a code unit, so the byte count is odd.
    const std::string odd_utf16(utf16.begin(), utf16.end() - 1);
    // Appends one more two-byte unit after the whole packet, with nothing after it to pair with.
    const std::string lone_surrogate = std::string(utf16.begin(), utf16.end()) + "\x3C\xD8";
    // The rows fall into three kinds. Some files cannot be opened or read (missing, too short,
    // broken Exif, IFD, XMP, IIM or TIFF data). Some values are refused (an orientation outside 1
    // to 8, an unknown group, an FNumber that is not n/d). Some values are too big for their
    // segment. The "group" message has no leading spaces, but find() matches substrings, so that
    // makes no difference.
    const std::vector<refused_case> cases = {
        {"missing.jpg", {}, rating, "  ** Can't open file."},
        {"short.jpg", {0xFF, 0xD8, 0xFF}, rating, "  ** File too short."},
        {"bad-exif.jpg", test::jpeg_with({exif_app1(test::bytes_of("XX*\0\0\0\0\0"))}), rating,
         "  ** Parse failure"},
        {"bad-ifd.jpg", test::jpeg_with({exif_app1({'M', 'M', 0, 42, 0x7F, 0, 0, 0})}), rating,
         "  ** Parse failure"},
        {"cut.jpg", cut_segment, rating, "  ** Parse failure"},
        {"bad-xmp.jpg", test::jpeg_with({test::xmp_segment("<x:xmpmeta><rdf:RDF")}), rating,
         "  ** Parse failure"},
        {"odd-utf16.jpg", test::jpeg_with({test::xmp_segment(odd_utf16)}), rating,
         "  ** Parse failure"},
        {"surrogate.jpg", test::jpeg_with({test::xmp_segment(lone_surrogate)}), rating,
         "  ** Parse failure"},
        {"bad-iim.jpg",
         test::jpeg_with(
             {test::segment(0xED, test::joined({test::bytes_of(std::string("Photoshop 3.0\0", 14)),
                                                test::resource(1028, {0, 1, 2, 3})}))}),
         rating, "  ** Parse failure"},
        {"bad.tif", {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0, 0, 0}, rating, "  ** Parse failure"},
        // Well-formed XML without RDF reads as an empty packet: writing that back would drop it.
        {"other-xml.jpg", test::jpeg_with({test::xmp_segment("<settings><a>1</a></settings>")}),
         rating, "  ** Parse failure"},
        {"turn9.jpg", test::tiny_jpeg(), one_tag("exif", "Orientation", "9"),
         "  ** Orientation must be 1 to 8."},
        {"turnx.jpg", test::tiny_jpeg(), one_tag("exif", "Orientation", "six"),
         "  ** Orientation must be 1 to 8."},
        {"group.jpg", test::tiny_jpeg(), one_tag("maker", "Anything", "1"),
         "** Unrecognized data form: \"maker\"."},
        {"fnumber.jpg", test::tiny_jpeg(), one_tag("exif", "FNumber", "f/2.8"),
         "  ** FNumber must be a fraction n/d."},
        {"big-xmp.jpg", test::tiny_jpeg(),
         one_tag("xmp", "xmp:Label", std::string(huge_value.begin(), huge_value.end())),
         "  ** XMP too large, "},
        {"big-exif.jpg", test::tiny_jpeg(),
         one_tag("exif", "Make", std::string(huge_value.begin(), huge_value.end())),
         "  ** Exif too large, "},
    };
    // Each row gets its own temp_dir, so the listing afterwards shows exactly what that one write
    // left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        const std::string path = dir / c.name;
        // The file is written only when the row has bytes. The missing.jpg row relies on this to
        // point the writer at a path that does not exist.
        if (!c.bytes.empty()) test::write_file(path, c.bytes);
        // Collects what the writer logs during this iteration, for the message check below.
        osb::recording_log log;
        EXPECT_FALSE(meta::write_metadata(path, c.tags));
        const std::string output = log.text();
        // The whole log is printed when the expected message is not found.
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        if (!c.bytes.empty()) {
            // The photo must be byte-identical, and the only name in the folder must be its own,
            // so no temporary or backup file may remain.
            EXPECT_EQ(test::read_file(path), c.bytes);
            EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{c.name});
        } else {
            // With no photo to start from, the failed write must not create one either.
            EXPECT_TRUE(test::names_in(dir.path()).empty());
        }
    }
}

// Writing a raw photo's rating beside a sidecar holding `theirs` fails and leaves the sidecar
// as it was, with no file added.
void expect_sidecar_left_alone(const byte_vector& theirs) {
    test::temp_dir dir;
    const std::string raw = dir / "IMG_1.CR2";
    const std::string sidecar = dir / "IMG_1.xmp";
    // A Canon TIFF with an empty second argument, named as a raw file. write_xmp_metadata on this
    // name works through the sidecar beside it.
    test::write_file(raw, test::tiff_file("Canon", ""));
    test::write_file(sidecar, theirs);
    osb::recording_log quiet;
    // The sidecar's contents cannot be taken as XMP, so the rating write must fail instead of
    // replacing them.
    EXPECT_FALSE(meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "3")));
    EXPECT_EQ(test::read_file(sidecar), theirs);
    // Exactly the two starting names, so nothing was added beside them.
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"IMG_1.CR2", "IMG_1.xmp"}));
}

// The second sidecar is UTF-16 text followed by a single newline byte, which makes its total
// length odd.
TEST(WriterRefuses, ASidecarThatHoldsNoXmpIsLeftAlone) {
    expect_sidecar_left_alone(test::bytes_of("<?xml version='1.0'?><settings><a>1</a></settings>"));
    // Nor one whose UTF-16 text is broken (an odd length).
    expect_sidecar_left_alone(
        test::joined({test::encoded(test::rdf_packet("xmp:Rating='1'"), 2, true, true), {'\n'}}));
}

// A sidecar nested deep enough to overflow the toolkit's recursive parser is refused, not
// parsed: the write fails and the sidecar stays as it was.
TEST(WriterRefuses, ADeeplyNestedSidecarIsLeftAlone) {
    // The opening of a well-formed packet: the xmpmeta and RDF elements with their namespaces.
    std::string text =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    // 200000 nested "<a>" elements that are never closed. The depth must be refused before any
    // parse recurses that far.
    for (int i = 0; i < 200000; ++i) text += "<a>";
    expect_sidecar_left_alone(test::bytes_of(text));
    // The same text in UTF-16, so the depth limit must also hold after the bytes are decoded.
    expect_sidecar_left_alone(test::encoded(text, 2, true, false));
}

// An XMP wrapper without RDF holds nothing to lose: it is written over.
TEST(WriterRefuses, AnEmptyXmpWrapperIsNotRefused) {
    test::temp_dir dir;
    const std::string path = dir / "photo.jpg";
    // A packet whose xmpmeta element is self-closed, so it holds no RDF. Unlike other-xml.jpg, it
    // is recognised as XMP and can be replaced.
    test::write_file(path, test::jpeg_with({test::xmp_segment(
                               "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                               "xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>")}));
    osb::recording_log quiet;
    const bool written = meta::write_xmp_metadata(path, one_tag("xmp", "xmp:Rating", "3"));
    EXPECT_TRUE(written);
    meta::tag_list read;
    // The rating is read back through the reader, which checks that the new packet can be read,
    // not only that it was written.
    meta::read_xmp_metadata(path, read);
    const meta::tag* rating = meta::find_tag(read, "xmp", "xmp:Rating");
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->value, "3");
}

// Each test starts from a JPEG with an XMP rating of 1 and a 256 by 256 image, next to two user
// files whose names extend the photo's name. The checks require both of them to survive.
class WriterCommit : public testing::Test {
  protected:
    void SetUp() override {
        path = dir / "photo.jpg";
        original = test::jpeg_with({test::xmp_segment(test::rdf_packet("xmp:Rating='1'"))},
                                   test::tiny_jpeg(256, 256));
        // original holds the exact bytes written here, and later checks compare against them.
        test::write_file(path, original);
        // Files the user already had beside the photo.
        test::write_file(dir / "photo.jpg.bak", test::bytes_of("user's backup"));
        test::write_file(dir / "photo.jpg.new", test::bytes_of("user's file"));
        // A snapshot of the listing taken after all three files exist. Each test compares the
        // final listing with it.
        names = test::names_in(dir.path());
    }
    // Checks that the photo's bytes, the folder's names and the .bak file's contents all match the
    // state set up above.
    void expect_untouched() {
        EXPECT_EQ(test::read_file(path), original);
        EXPECT_EQ(test::names_in(dir.path()), names);
        EXPECT_EQ(test::read_file(dir / "photo.jpg.bak"), test::bytes_of("user's backup"));
    }
    test::temp_dir dir;
    std::string path;
    byte_vector original;
    std::set<std::string> names;
};

// A successful write must change the photo while keeping both user files' bytes and adding no
// name.
TEST_F(WriterCommit, ASuccessfulWriteLeavesOnlyThePhotoChanged) {
    osb::recording_log quiet;
    ASSERT_TRUE(meta::write_xmp_metadata(path, one_tag("xmp", "xmp:Rating", "4")));
    EXPECT_NE(test::read_file(path), original);
    EXPECT_EQ(test::names_in(dir.path()), names);
    EXPECT_EQ(test::read_file(dir / "photo.jpg.bak"), test::bytes_of("user's backup"));
    EXPECT_EQ(test::read_file(dir / "photo.jpg.new"), test::bytes_of("user's file"));
}

// The hook records whether all four notification flags are set at the moment of the commit.
// Afterwards, all four must be clear again.
TEST_F(WriterCommit, PathNotificationsAreBlockedOnlyWhileFilesAreWritten) {
    bool blocked_during_commit = false;
    osb::replace_options options;
    // before_commit runs inside write_tags_to_file once the new bytes are ready, just before they
    // take the photo's place.
    options.before_commit = [&] {
        blocked_during_commit =
            osb::path_notification_2.blocked && osb::path_notification_3.blocked &&
            osb::path_notification_4.blocked && osb::path_notification_5.blocked;
    };
    osb::recording_log quiet;
    // An empty tag list rewrites the file as it was.
    EXPECT_TRUE(meta::write_tags_to_file(path, {}, whole_file, whole_file, options));
    EXPECT_TRUE(blocked_during_commit);
    EXPECT_FALSE(osb::path_notification_2.blocked || osb::path_notification_3.blocked ||
                 osb::path_notification_4.blocked || osb::path_notification_5.blocked);
    // Rewriting with no tags must reproduce the original bytes exactly.
    EXPECT_EQ(test::read_file(path), original);
    EXPECT_EQ(test::names_in(dir.path()), names);
}

// The child's hook calls _exit(42) at the commit point. This ends the process at once, without
// destructors or atexit handlers. The parent then finds the photo and folder as they were.
TEST_F(WriterCommit, ACrashBeforeTheRenameLeavesThePhotoWhole) {
    const auto result = osb::test::run_in_child([&] {
        osb::replace_options options;
        options.before_commit = [] { ::_exit(42); };
        return meta::write_tags_to_file(path, one_tag("xmp", "xmp:Rating", "4"), whole_file,
                                        whole_file, options)
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(result.exited);
    // Exit code 42 shows the hook was reached, so the child died just before the commit and not
    // earlier.
    EXPECT_EQ(result.code, 42);
    expect_untouched();
}

// The child caps its file size at half the photo, so a rewrite of about the photo's size cannot be
// written whole. With the signal ignored, writes fail and the writer must return false (code 1).
// Otherwise SIGXFSZ kills the child partway through.
TEST_F(WriterCommit, AFullDiskLeavesThePhotoWhole) {
    for (bool ignore_signal : {true, false}) {
        SCOPED_TRACE(ignore_signal ? "writes fail" : "killed at the limit");
        const auto result = osb::test::run_in_child([&] {
            // If the limit cannot be set, the child returns 3, which fails the checks below.
            if (!osb::test::limit_file_size(original.size() / 2, ignore_signal)) return 3;
            return meta::write_xmp_metadata(path, one_tag("xmp", "xmp:Rating", "4")) ? 0 : 1;
        });
        if (ignore_signal) {
            ASSERT_TRUE(result.exited);
            EXPECT_EQ(result.code, 1);
        } else {
            // A child killed by the signal has no exit code, so only the signal is checked.
            EXPECT_EQ(result.signal, SIGXFSZ);
        }
        expect_untouched();
    }
}

// The hook puts different bytes (the original plus one zero byte) at the path just before the
// commit. The writer must notice, log a write failure and keep the other program's bytes.
TEST_F(WriterCommit, APhotoChangedBeforeTheCommitIsNotOverwritten) {
    byte_vector theirs = original;
    theirs.push_back(0);
    osb::replace_options options;
    options.before_commit = [&] { test::write_file(path, theirs); };
    osb::recording_log log;
    EXPECT_FALSE(meta::write_tags_to_file(path, one_tag("xmp", "xmp:Rating", "4"), whole_file,
                                          whole_file, options));
    EXPECT_NE(log.text().find("  ** Write failure"), std::string::npos);
    EXPECT_EQ(test::read_file(path), theirs);
    EXPECT_EQ(test::names_in(dir.path()), names);
}

TEST_F(WriterCommit, FilesTheUserCannotWriteAreLeftAlone) {
    // The folder is opened to everyone, so only the files' own modes stand in the way. A writer
    // that renamed a new file over a read-only one would succeed here.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string raw = dir / "IMG_1.CR2";
    test::write_file(raw, test::tiff_file("Canon", ""));
    const std::string sidecar = dir / "IMG_1.xmp";
    test::write_file(sidecar, test::bytes_of(test::rdf_packet("xmp:Rating='1'")));
    // The sidecar is read-only as well. The raw write below would have to go through it.
    ASSERT_EQ(::chmod(sidecar.c_str(), 0444), 0);
    // The listing is taken again now that the raw file and the sidecar exist.
    names = test::names_in(dir.path());

    const auto result = osb::test::run_in_child([&] {
        // Privileges are dropped so the mode bits apply. Code 10 tells the parent this could not
        // be done.
        if (!osb::test::drop_privileges()) return 10;
        std::fclose(stdout);  // the writer's messages are not wanted here
        // Codes 1 and 2 tell the parent which write wrongly succeeded.
        if (meta::write_xmp_metadata(path, one_tag("xmp", "xmp:Rating", "4"))) return 1;
        if (meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "4"))) return 2;
        return 0;
    });
    ASSERT_TRUE(result.exited);
    // Skips only when the child could not drop privileges. Any other code is checked below.
    if (result.code == 10) GTEST_SKIP() << "cannot run a child as an unprivileged user here";
    EXPECT_EQ(result.code, 0);
    expect_untouched();
    // The read-only sidecar keeps its original packet.
    EXPECT_EQ(test::read_file(sidecar), test::bytes_of(test::rdf_packet("xmp:Rating='1'")));
}

// A raw photo turned beside its sidecar: both files are written before either takes its
// place. When the second commit (the photo's) or the first (the sidecar's) fails, because
// another program has just put a file of the same bytes there, both files stay as they were,
// a sidecar that was not there stays absent, and no temporary file is left.
TEST(WriterCommitTogether, AFailedCommitOfEitherFileLeavesBoth) {
    // Each row names the file whose commit will fail and the message the log must then hold.
    struct together_case {
        const char* name;
        bool sidecar_exists;
        const char* failing;  // the file whose commit fails
        const char* message;
    };
    const together_case cases[] = {
        {"photo fails", true, "IMG_1.CR2", "  ** Write failure"},
        {"photo fails, no sidecar before", false, "IMG_1.CR2", "  ** Write failure"},
        {"sidecar fails", true, "IMG_1.xmp", "  ** Can't open file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        const std::string raw = dir / "IMG_1.CR2";
        const std::string sidecar = dir / "IMG_1.xmp";
        const byte_vector raw_bytes =
            test::tiff_file("Canon", test::rdf_packet("xmp:Label='Green'"));
        const byte_vector sidecar_bytes = test::bytes_of(test::rdf_packet("xmp:Rating='2'"));
        test::write_file(raw, raw_bytes);
        if (c.sidecar_exists) test::write_file(sidecar, sidecar_bytes);
        const auto names = test::names_in(dir.path());

        std::vector<std::string> renamed;
        osb::replace_options options;
        // Called with each path just before the writer puts a new file there. For the failing
        // name, it replaces the file at that path with a fresh copy of the same bytes, so only the
        // file's identity changes, not its contents.
        options.before_rename = [&](const std::string& path) {
            const std::string name = std::filesystem::path(path).filename().string();
            renamed.push_back(name);
            if (name != c.failing) return;
            // The copy is made beside the file and renamed over it, so no extra name remains
            // afterwards.
            const std::string copy = dir / "copy";
            test::write_file(copy, test::read_file(path));
            ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
        };
        osb::recording_log log;
        // Orientation on a raw file, with both files included, makes the writer write the raw file
        // and its sidecar together.
        EXPECT_FALSE(meta::write_tags_to_file(raw, one_tag("exif", "Orientation", "6"),
                                              sidecar_and_file, sidecar_and_file, options));
        const std::string output = log.text();
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The sidecar is committed first.
        EXPECT_EQ(renamed.front(), "IMG_1.xmp");
        // The last rename attempted is the failing file. For "sidecar fails", front and back are
        // both the sidecar, so the photo's commit never started.
        EXPECT_EQ(renamed.back(), c.failing);
        EXPECT_EQ(test::read_file(raw), raw_bytes);
        if (c.sidecar_exists) {
            // The bytes written by the hook match the sidecar's originals, so this shows the
            // writer did not put its own sidecar there.
            EXPECT_EQ(test::read_file(sidecar), sidecar_bytes);
        }
        // The listing must match even when the sidecar did not exist before. A sidecar already
        // committed must then be taken away again.
        EXPECT_EQ(test::names_in(dir.path()), names);
    }
}

TEST_F(WriterCommit, APhotoReachedThroughALinkIsWrittenInPlace) {
    const std::string link = dir / "link.jpg";
    // link.jpg is a symlink to photo.jpg.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    osb::recording_log quiet;
    ASSERT_TRUE(meta::write_xmp_metadata(link, one_tag("xmp", "xmp:Rating", "4")));
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    // The link itself must remain a link. A rename onto the link's name would have replaced it
    // with a regular file.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    if (test::has_tools()) {
        // The rating is read from the link's target, which shows the target was the file that
        // changed.
        EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "4");
    }

    // A raw file's sidecar is the one beside the name the photo is known by, where the
    // reader looks for it.
    const std::string elsewhere = dir / "originals";
    ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
    const std::string raw = elsewhere + "/IMG_1.CR2";
    test::write_file(raw, test::tiff_file("Canon", ""));
    const std::string raw_link = dir / "IMG_1.CR2";
    // The raw file lives in a subfolder and is reached through a link in the main folder.
    ASSERT_EQ(::symlink(raw.c_str(), raw_link.c_str()), 0);
    ASSERT_TRUE(meta::write_xmp_metadata(raw_link, one_tag("xmp", "xmp:Rating", "5")));
    meta::tag_list read;
    // Reading through the link finds the rating, so the sidecar sits where the reader looks for
    // it.
    meta::read_xmp_metadata(raw_link, read);
    const meta::tag* rating = meta::find_tag(read, "xmp", "xmp:Rating");
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->value, "5");
    // Nothing was added beside the link's target.
    EXPECT_EQ(test::names_in(elsewhere), std::set<std::string>{"IMG_1.CR2"});
}

}  // namespace
