// The metadata writer on JPEG files, checked with exiftool and exiv2: the new values read
// back, every other tag, every segment the writer does not own and the image data stay.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "metadata/writer/tiff_block.h"
#include "metadata/writer/write_metadata.h"
#include "writer_fixtures.h"

namespace {

using test::byte_vector;

// Turns {group, key, value} rows into a tag list, one add_tag call per row.
meta::tag_list tags_of(std::initializer_list<std::array<std::string, 3>> rows) {
    meta::tag_list out;
    for (const auto& [group, key, value] : rows)
        meta::add_tag(out, "", group, key, value, "", 1, 1);
    return out;
}

// exiftool's binary output of the embedded thumbnail, returned as a string so it can be compared
// whole.
std::string thumbnail(const std::string& path) {
    return test::tool("exiftool -b -ThumbnailImage " + test::shell_quoted(path));
}

// Every test here needs exiftool and exiv2 and is skipped without them.
class WriterJpeg : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::has_tools()) GTEST_SKIP() << "exiftool and exiv2 are needed";
    }

    // Runs the write and checks what must not change: the segments the writer does not own
    // (in order), the image data, every tag but the edited ones, the validation warnings.
    // The toolkit's name in the packet and the thumbnail's offset change with every rewrite.
    void write_and_compare(const std::string& path, std::set<std::string> edited,
                           const std::function<bool()>& write) {
        edited.insert({"XMPToolkit", "ThumbnailOffset"});
        // The bytes, tags, image digest and warnings are all captured before the write runs.
        const byte_vector before = test::read_file(path);
        const auto tags = test::all_tags(path, edited);
        const auto digest = test::image_digest(path);
        const auto warnings = test::warnings(path);
        osb::recording_log log;
        const bool ok = write();
        output = log.text();
        // Stops the test when the write fails and prints its log. None of the comparisons after it
        // would mean anything.
        ASSERT_TRUE(ok) << output;
        const byte_vector after = test::read_file(path);
        // others holds only the "other" and extended-XMP segments, in file order. The writer's own
        // rebuilt segments are left out of this check.
        EXPECT_EQ(test::parts_of(after).others, test::parts_of(before).others);
        EXPECT_EQ(test::parts_of(after).body, test::parts_of(before).body);
        // An empty difference means every tag line is the same, apart from the edited names.
        EXPECT_EQ(test::difference(tags, test::all_tags(path, edited)), "");
        EXPECT_EQ(test::image_digest(path), digest);
        EXPECT_EQ(test::difference(warnings, test::warnings(path)), "");
    }

    test::temp_dir dir;
    std::string output;
};

TEST_F(WriterJpeg, RatingLabelAndFlagReadBackAndNothingElseChanges) {
    const std::string path = test::camera_jpeg(dir, "photo.jpg");
    // camera_jpeg stored a rating of 2, so reading 4 afterwards proves the write.
    ASSERT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "2");
    write_and_compare(path, {"Rating", "Label", "Flag"}, [&] {
        // kv:Flag lives in the namespace that camera_jpeg registered with exiv2, so the writer
        // must find it there.
        return meta::write_xmp_metadata(path, tags_of({{"xmp", "xmp:Rating", "4"},
                                                       {"xmp", "xmp:Label", "Red"},
                                                       {"xmp", "kv:Flag", "-1"}}));
    });
    EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "4");
    EXPECT_EQ(test::exif_value(path, "XMP-xmp:Label"), "Red");
    EXPECT_EQ(test::exif_value(path, "XMP:Flag"), "-1");
    // exiv2 must also see the rating in the rewritten packet.
    EXPECT_NE(test::tool("exiv2 -px " + test::shell_quoted(path)).find("Xmp.xmp.Rating"),
              std::string::npos);
    EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"photo.jpg"});

    // An empty flag removes it.
    write_and_compare(path, {"Flag"}, [&] {
        // An empty value removes the flag, while the rating written before stays.
        return meta::write_xmp_metadata(path, tags_of({{"xmp", "kv:Flag", ""}}));
    });
    EXPECT_EQ(test::exif_value(path, "XMP:Flag"), "");
    EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "4");
}

TEST_F(WriterJpeg, OrientationGoesToTheMainAndTheThumbnailDirectories) {
    const std::string path = test::camera_jpeg(dir, "photo.jpg");
    // camera_jpeg set the thumbnail directory's orientation to 1 with exiftool.
    ASSERT_EQ(test::exif_value(path, "IFD1:Orientation"), "1");
    const std::string thumb = thumbnail(path);
    // The thumbnail found is the 8 by 8 JPEG that camera_jpeg embedded.
    ASSERT_EQ(thumb.size(), test::tiny_jpeg(8, 8).size());
    write_and_compare(path, {"Orientation"}, [&] {
        return meta::write_metadata(path, tags_of({{"exif", "Orientation", "6"}}));
    });
    EXPECT_EQ(test::exif_value(path, "IFD0:Orientation"), "6");
    EXPECT_EQ(test::exif_value(path, "IFD1:Orientation"), "6");
    EXPECT_NE(test::tool("exiv2 -pt -K Exif.Image.Orientation " + test::shell_quoted(path))
                  .find("right, top"),
              std::string::npos);
    // The thumbnail's bytes survive the rewrite even though its offset may change.
    EXPECT_EQ(thumbnail(path), thumb);
}

TEST_F(WriterJpeg, AMakerNoteIsKeptByAppending) {
    // Adds a 10-byte maker note through exiv2's command file.
    const std::string path = test::camera_jpeg(
        dir, "photo.jpg", "set Exif.Photo.MakerNote Undefined 10 4 0 1 2 3 4 5 6 7 8 9\n");
    // Digests whichever of the two maker-note tags exiftool prints, to compare after the write.
    const std::string note = test::tool("exiftool -b -MakerNoteUnknownBinary -MakerNote " +
                                        test::shell_quoted(path) + " | md5sum");
    write_and_compare(path, {"Orientation"}, [&] {
        return meta::write_metadata(path, tags_of({{"exif", "Orientation", "8"}}));
    });
    // The log shows the writer took its append path for this file. The maker-note digest below
    // must still match.
    EXPECT_NE(output.find("  -- Updating TIFF by append."), std::string::npos);
    EXPECT_EQ(test::exif_value(path, "IFD0:Orientation"), "8");
    EXPECT_EQ(test::tool("exiftool -b -MakerNoteUnknownBinary -MakerNote " +
                         test::shell_quoted(path) + " | md5sum"),
              note);
}

TEST_F(WriterJpeg, AJfifOnlyJpegGainsItsSegmentsRightAfterTheStartMarker) {
    const std::string path = dir / "plain.jpg";
    test::write_file(path, test::tiny_jpeg(32, 16));
    // A new Exif block also gains the resolution and positioning fields, so these are counted as
    // edited.
    write_and_compare(
        path,
        {"Orientation", "IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit",
         "YCbCrPositioning"},
        [&] {
            return meta::write_metadata(path, tags_of({{"exif", "Orientation", "6"}}));
        });
    write_and_compare(path, {"Orientation", "Rating", "XMPToolkit"}, [&] {
        // A second Exif write followed by an XMP write. This adds the XMP segment and shows that
        // Exif is replaced, not duplicated.
        return meta::write_metadata(path, tags_of({{"exif", "Orientation", "3"}})) &&
               meta::write_xmp_metadata(path, tags_of({{"xmp", "xmp:Rating", "5"}}));
    });
    EXPECT_EQ(test::exif_value(path, "Orientation"), "3");
    EXPECT_EQ(test::exif_value(path, "Rating"), "5");
    const auto parts = test::parts_of(test::read_file(path));
    ASSERT_GE(parts.roles.size(), 3u);
    // The new segments come first, before any other, with Exif ahead of XMP.
    EXPECT_EQ(parts.roles[0], meta::jpeg_role::exif);
    EXPECT_EQ(parts.roles[1], meta::jpeg_role::xmp);
    // Exactly one Exif segment after two Exif writes.
    EXPECT_EQ(std::count(parts.roles.begin(), parts.roles.end(), meta::jpeg_role::exif), 1);
    // A new Exif block is big-endian with the main directory at 8.
    const auto exif =
        test::tool("exiftool -b -EXIF " + test::shell_quoted(path) + " | head -c 8 | od -An -tx1");
    EXPECT_NE(exif.find("4d 4d 00 2a 00 00 00 08"), std::string::npos) << exif;
}

TEST_F(WriterJpeg, IptcChangesKeepTheDigestCurrentAndDropEmptyKeywords) {
    const std::string path = test::camera_jpeg(dir, "photo.jpg");
    write_and_compare(path, {"Keywords", "Subject", "CurrentIPTCDigest", "IPTCDigest"}, [&] {
        // "a; ;b,,c" is split on ';' and ','. The empty pieces are dropped, leaving a, b and c.
        return meta::write_metadata(path, tags_of({{"iptc", "Keyword", "a; ;b,,c"}}));
    });
    EXPECT_EQ(test::tool("exiftool -s3 -sep '|' -IPTC:Keywords " + test::shell_quoted(path)),
              "a|b|c\n");
    // The same keywords go to XMP dc:Subject.
    EXPECT_EQ(test::tool("exiftool -s3 -sep '|' -XMP-dc:Subject " + test::shell_quoted(path)),
              "a|b|c\n");
    const std::string current = test::exif_value(path, "CurrentIPTCDigest");
    // Thirty-two hex characters, the length of an MD5 digest.
    EXPECT_EQ(current.size(), 32u);
    // The stored digest equals the current one, so IPTC and its digest agree after the write.
    EXPECT_EQ(test::exif_value(path, "IPTCDigest"), current);
}

TEST_F(WriterJpeg, DatesGoToExifIimAndXmp) {
    const std::string path = test::camera_jpeg(dir, "photo.jpg");
    write_and_compare(
        path,
        {"DateTimeOriginal", "SubSecTimeOriginal", "DateCreated", "TimeCreated",
         "CurrentIPTCDigest", "IPTCDigest"},
        [&] {
            return meta::write_metadata(
                path, tags_of({{"exif", "DateTimeOriginal", "2010-05-06T07:08:09.05+02:00"}}));
        });
    EXPECT_EQ(test::exif_value(path, "ExifIFD:DateTimeOriginal"), "2010:05:06 07:08:09");
    EXPECT_EQ(test::exif_value(path, "ExifIFD:SubSecTimeOriginal"), "05");
    EXPECT_EQ(test::exif_value(path, "IPTC:DateCreated"), "2010:05:06");
    EXPECT_EQ(test::exif_value(path, "IPTC:TimeCreated"), "07:08:09+02:00");
    EXPECT_EQ(test::exif_value(path, "XMP-photoshop:DateCreated"), "2010:05:06 07:08:09.05+02:00");
}

TEST_F(WriterJpeg, UserCommentIsoAndUnknownPrefixes) {
    const std::string path = test::camera_jpeg(dir, "photo.jpg");
    write_and_compare(path, {"UserComment", "ISO", "Rating"}, [&] {
        // "LE+BOM ab" asks for a little-endian comment with a byte-order mark. 70000 does not fit
        // the 16-bit ISO field and must read back as 65535. The unknown prefix "nosuch" must be
        // reported in the log. " 1 star" must be stored as rating 1.
        return meta::write_metadata(path, tags_of({{"usercomment", "", "LE+BOM ab"},
                                                   {"exif", "ISOSpeedRatings", "70000"},
                                                   {"xmp", "nosuch:Thing", "1"},
                                                   {"xmp", "xmp:Rating", " 1 star"}}));
    });
    EXPECT_NE(output.find("nosuch"), std::string::npos);
    EXPECT_EQ(test::exif_value(path, "ISO"), "65535");
    EXPECT_EQ(test::exif_value(path, "Rating"), "1");
    const byte_vector file = test::read_file(path);
    const auto layout = meta::read_jpeg_layout(file);
    ASSERT_TRUE(layout);
    for (const auto& s : layout->segments)
        if (s.role == meta::jpeg_role::exif) {
            // Each Exif segment is parsed with the writer's own TIFF reader, to inspect the raw
            // UserComment entry.
            const auto exif = meta::tiff_block::parse(s.block);
            ASSERT_TRUE(exif);
            const auto* comment = exif->find(meta::tiff_exif, 37510);
            ASSERT_TRUE(comment);
            EXPECT_EQ(comment->type, meta::tiff_undefined);
            // The expected bytes are the 8-byte UNICODE prefix, the FF FE mark, then "ab" as two
            // little-endian units.
            const byte_vector expected = {'U', 'N',  'I',  'C', 'O', 'D', 'E',
                                          0,   0xFF, 0xFE, 'a', 0,   'b', 0};
            EXPECT_EQ(byte_vector(comment->data().begin(), comment->data().end()), expected);
        }
}

// An AFCP trailer after the image: an IPTC block and a text, with absolute offsets.
byte_vector with_afcp_trailer(byte_vector file, bool big_endian) {
    // Appends v as width bytes, most significant byte first when big_endian is set, otherwise
    // least significant byte first.
    auto put = [&](byte_vector& to, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            to.push_back(
                static_cast<std::uint8_t>(v >> (big_endian ? 8 * (width - 1 - i) : 8 * i)));
    };
    const std::string signature = big_endian ? "AXS!" : "AXS*";
    const byte_vector iptc = test::joined({test::iim(2, 105, "Headline in the trailer")});
    const byte_vector text = test::bytes_of("trailer text");
    // The header begins where the file ends now, and every offset below is absolute.
    const std::uint64_t start = file.size();
    byte_vector t = test::bytes_of(signature);
    put(t, 1, 2);  // version
    put(t, 2, 2);  // entries
    put(t, 0, 4);  // checksum
    // The values start after the 12-byte header and two 12-byte entries. For a 100-byte file, that
    // is 100 + 12 + 24 = 136.
    const std::uint64_t values = start + 12 + 2 * 12;
    test::append(t, test::bytes_of("IPTC"));
    put(t, iptc.size(), 4);
    put(t, values, 4);
    test::append(t, test::bytes_of("TEXT"));
    put(t, text.size(), 4);
    // The text follows the IPTC block, so its offset is values plus the IPTC size.
    put(t, values + iptc.size(), 4);
    test::append(t, iptc);
    test::append(t, text);
    // The 12-byte end record is the signature, the header's absolute start, and a zero word.
    test::append(t, test::bytes_of(signature));
    put(t, start, 4);
    put(t, 0, 4);
    test::append(file, t);
    return file;
}

// Segments that grow or shrink move the trailer; its offsets move with it.
TEST_F(WriterJpeg, AnAfcpTrailerStaysValidWhenTheSegmentsChangeSize) {
    // A bare JPEG gains an XMP segment; a camera JPEG's segments are rebuilt smaller.
    const std::pair<bool, bool> cases[] = {{true, false}, {false, true}};
    // The big-endian trailer goes on a bare JPEG that gains an XMP segment. The little-endian one
    // goes on a camera JPEG whose segments are rebuilt.
    for (const auto& [big_endian, camera] : cases) {
        SCOPED_TRACE(std::string(big_endian ? "AXS!" : "AXS*") + (camera ? " camera" : " bare"));
        test::temp_dir here;
        std::string path = here / "photo.jpg";
        if (camera)
            path = test::camera_jpeg(here, "photo.jpg");
        else
            test::write_file(path, test::tiny_jpeg(32, 16));
        test::write_file(path, with_afcp_trailer(test::read_file(path), big_endian));
        ASSERT_EQ(test::exif_value(path, "AFCP:Text"), "trailer text");
        const std::set<std::string> edited = {"Rating", "XMPToolkit", "ThumbnailOffset"};
        const auto tags = test::all_tags(path, edited);
        const auto warnings = test::warnings(path);
        const auto size = test::read_file(path).size();
        // Two writes in a row, so the trailer is moved a second time from where the first write
        // put it.
        for (const char* rating : {"4", "1"}) {
            osb::recording_log log;
            const bool ok =
                meta::write_xmp_metadata(path, tags_of({{"xmp", "xmp:Rating", rating}}));
            output = log.text();
            ASSERT_TRUE(ok) << output;
            EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), rating);
        }
        // The size changed overall, so the trailer really did move.
        ASSERT_NE(test::read_file(path).size(), size);
        EXPECT_EQ(test::difference(warnings, test::warnings(path)), "");
        EXPECT_EQ(test::difference(tags, test::all_tags(path, edited)), "");
        EXPECT_EQ(test::exif_value(path, "AFCP:Text"), "trailer text");
        // The camera file's own IPTC headline comes first. The bare file has only the trailer's
        // IPTC.
        EXPECT_EQ(test::exif_value(path, "IPTC:Headline"),
                  camera ? "Sunset over the bay" : "Headline in the trailer");
    }
}

// Trailers that do not hold together are left as they are; offsets that point before the
// moved part stay, the others move.
TEST(AfcpTrailer, OnlyAWholeTrailerIsFoundAndItsOffsetsMove) {
    const byte_vector image(100, 0xAA);
    const byte_vector good = with_afcp_trailer(image, true);  // header at 100
    // 50 is where the moved part begins. Offsets below it stay as they are.
    const auto t = meta::find_afcp_trailer(good, 50);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->at, 100u);
    // Three offset fields: the two entries' value offsets and the end record's header start.
    EXPECT_EQ(t->offset_fields.size(), 3u);
    const auto moved = meta::shifted_afcp_trailer(good, *t, 50, 16);
    ASSERT_TRUE(moved);
    byte_vector shifted_file(image.size() + 16, 0xAA);
    test::append(shifted_file, *moved);
    // The trailer's offsets were moved with it, so the trailer is found again 16 bytes later, at
    // 116.
    const auto again = meta::find_afcp_trailer(shifted_file, 50);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at, 116u);
    // A shift of -200 would take the offsets below zero, and a shift of 2^32 would not fit a
    // 4-byte field. Both are refused.
    EXPECT_FALSE(meta::shifted_afcp_trailer(good, *t, 50, -200));  // below zero
    EXPECT_FALSE(meta::shifted_afcp_trailer(good, *t, 50, 0x100000000ll));

    // Overwrites bytes counted back from the end of the good file. The end record's start field is
    // the 8th to 5th bytes from the end.
    auto patched = [&](std::size_t from_end, std::vector<std::uint8_t> bytes) {
        byte_vector f = good;
        std::copy(bytes.begin(), bytes.end(), f.end() - static_cast<std::ptrdiff_t>(from_end));
        return f;
    };
    const std::vector<std::pair<const char*, byte_vector>> broken = {
        {"no end record", image},
        {"too short", test::bytes_of("AXS!")},
        {"start past the end", patched(8, {0xFF, 0xFF, 0xFF, 0xF0})},
        {"start inside the end record", patched(8, {0, 0, 0, 170})},
        {"start before the moved part", patched(8, {0, 0, 0, 10})},
        {"start not at a header", patched(8, {0, 0, 0, 102})},
        {"other signature", patched(12, {'A', 'X', 'S', '?'})},
    };
    // Each broken trailer must not be found at all.
    for (const auto& [name, bytes] : broken)
        EXPECT_FALSE(meta::find_afcp_trailer(bytes, 50)) << name;
    byte_vector many = good;
    // Byte 106 is the high byte of the big-endian entry count, which becomes 0xFF02 = 65282.
    many[100 + 6] = 0xFF;  // more entries than the trailer holds
    EXPECT_FALSE(meta::find_afcp_trailer(many, 50));
}

TEST_F(WriterJpeg, SegmentsTheWriterDoesNotOwnKeepTheirOrderAndBytes) {
    // Two comments, an extended-XMP piece, a second Photoshop run joined from two segments.
    byte_vector ps = test::bytes_of(std::string("Photoshop 3.0\0", 14));
    const byte_vector resources = test::joined({test::resource(1005, byte_vector(40, 1)),
                                                test::resource(1028, test::iim(2, 105, "head"))});
    // The resources are split after their 20th byte across two APP13 segments, each with its own
    // Photoshop header.
    byte_vector first = ps, second = ps;
    first.insert(first.end(), resources.begin(), resources.begin() + 20);
    second.insert(second.end(), resources.begin() + 20, resources.end());
    byte_vector extended = test::bytes_of(std::string("http://ns.adobe.com/xmp/extension/\0", 35));
    test::append(extended, byte_vector(40, 'E'));
    const std::string path = dir / "odd.jpg";
    test::write_file(path, test::jpeg_with({test::segment(0xFE, test::bytes_of("one")),
                                            test::segment(0xED, first), test::segment(0xED, second),
                                            test::segment(0xE1, extended),
                                            test::segment(0xFE, test::bytes_of("two"))}));
    const auto before = test::parts_of(test::read_file(path));
    osb::recording_log quiet;
    // The IPTC lives in the Photoshop resources, so this write rebuilds the Photoshop run.
    ASSERT_TRUE(meta::write_metadata(path, tags_of({{"iptc", "Headline", "new head"}})));
    const auto after = test::parts_of(test::read_file(path));
    EXPECT_EQ(after.body, before.body);
    // The two Photoshop segments became one; the other segments are all there in order.
    EXPECT_EQ(after.others, before.others);
    // Photoshop segments are not in others, so their merge into one is counted by role instead.
    EXPECT_EQ(std::count(before.roles.begin(), before.roles.end(), meta::jpeg_role::photoshop), 2);
    EXPECT_EQ(test::exif_value(path, "IPTC:Headline"), "new head");
    EXPECT_EQ(std::count(after.roles.begin(), after.roles.end(), meta::jpeg_role::photoshop), 1);
}

}  // namespace

// The writer's walk over the segments before the image data: where the body begins, and which
// broken heads it refuses rather than rewrite.
TEST(WriterJpegLayout, SegmentsEndAtTheScanAndBrokenLengthsAreRefused) {
    // SOI is followed by this 10-byte APP1: its length 8 covers the length field and the six-byte
    // Exif header.
    const byte_vector app1 = {0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0};
    const byte_vector sos = {0xFF, 0xDA, 0, 2, 0x12, 0x34};
    struct row {
        const char* name;
        byte_vector after_app1;  // what follows SOI and one Exif segment
        bool read;
        std::uint64_t body_at;  // where the carried-over rest begins
    };
    // body_at 12 is 2 bytes of SOI plus the 10-byte APP1. The comment row adds 5 bytes (marker,
    // length 3, one byte), giving 17. Rows with false have a length or scan header that runs past
    // the end or claims less than its own two bytes.
    const std::vector<row> rows = {
        {"start of scan", sos, true, 12},
        {"fill bytes then scan", {0xFF, 0xFF, 0xFF, 0xDA, 0, 2}, true, 12},
        {"end of image", {0xFF, 0xD9}, true, 12},
        {"restart marker", {0xFF, 0xD0}, true, 12},
        {"a byte that is no marker", {0x00, 0xFF, 0xDA}, true, 12},
        {"end of the file", {}, true, 12},
        {"a lone FF at the end", {0xFF}, true, 12},
        {"a comment, then scan", {0xFF, 0xFE, 0, 3, 'x', 0xFF, 0xDA, 0, 2}, true, 17},
        {"scan header cut off", {0xFF, 0xDA, 0}, false, 0},
        {"length cut off", {0xFF, 0xFE, 0}, false, 0},
        {"length below 2", {0xFF, 0xFE, 0, 1, 0xFF, 0xDA}, false, 0},
        {"payload past the end", {0xFF, 0xFE, 0, 9, 'x'}, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        byte_vector file = {0xFF, 0xD8};
        file.insert(file.end(), app1.begin(), app1.end());
        file.insert(file.end(), r.after_app1.begin(), r.after_app1.end());
        const auto layout = meta::read_jpeg_layout(file);
        // A layout must be returned exactly for the rows marked read.
        ASSERT_EQ(layout.has_value(), r.read);
        if (!layout) continue;
        EXPECT_EQ(layout->body_at, r.body_at);
        ASSERT_GE(layout->segments.size(), 1u);
        EXPECT_EQ(layout->segments[0].role, meta::jpeg_role::exif);
        EXPECT_EQ(layout->segments[0].size, 10u);
    }
    // A non-marker byte right after SOI is refused, while the same kind of byte after a segment
    // marks the body's start.
    EXPECT_FALSE(meta::read_jpeg_layout(byte_vector{0xFF, 0xD8, 0x00}));
}
