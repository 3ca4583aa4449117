// meta::read_photo_head: one open of a JPEG gives what the separate readers give (its XMP
// through read_xmp_metadata, its Exif-tool capture date), however long its head; the frame
// size and orientation; raw files their sidecar; other files their Exif alone.
#include "metadata/reading/photo_head.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "foundation/log_recorder.h"
#include "metadata/key_constants.h"
#include "metadata/reading/capture_date.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace {

using test::byte_vector;
using test::entry;
using test::tiff_block;

// An Exif APP1 segment with IFD0 Orientation and an Exif directory holding DateTimeOriginal.
byte_vector exif_segment(std::uint16_t orientation, const std::string& date) {
    tiff_block t(false);
    const auto exif_ifd = t.add_directory(
        {{0x9003, 2, static_cast<std::uint32_t>(date.size() + 1), tiff_block::ascii(date)}});
    t.set_first_directory(
        t.add_directory({{274, 3, 1, t.u16s({orientation})}, {0x8769, 4, 1, t.u32s({exif_ifd})}}));
    return test::segment(
        0xE1, test::joined({test::bytes_of(std::string("Exif\0\0", 6)), t.bytes}));
}

std::string packet(const std::string& rating, const std::string& label, const std::string& flag) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
           test::rdf_packet("xmlns:kv='" + meta::kv_namespace_uri() + "' xmp:Rating='" + rating +
                            "' xmp:Label='" + label + "' kv:Flag='" + flag + "'") +
           "</x:xmpmeta>";
}

// A comment segment of n payload bytes (n <= 65533), to make a head long.
byte_vector filler(std::size_t n) { return test::segment(0xFE, byte_vector(n, 'c')); }

std::string value_of(const meta::tag_list& tags, std::string_view key) {
    const meta::tag* t = meta::find_tag(tags, meta::keys::group::xmp, key);
    return t ? t->value : "<none>";
}

class PhotoHead : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(meta::xmp_initialize()); }
    void TearDown() override { meta::xmp_terminate(); }
    std::string write(const std::string& name, const byte_vector& bytes) {
        const std::string path = dir / name;
        test::write_file(path, bytes);
        return path;
    }
    test::temp_dir dir;
};

TEST_F(PhotoHead, JpegXmpAndDateHoweverLongTheHead) {
    const byte_vector jpeg = test::tiny_jpeg(40, 24);
    const byte_vector xmp = test::xmp_segment(packet("4", "Green", "1"));
    const std::string date = "2004:05:06 07:08:09";
    const byte_vector exif = exif_segment(6, date);
    byte_vector truncated = test::jpeg_with({exif, xmp}, jpeg);
    truncated.resize(2 + exif.size() + xmp.size() / 2);
    byte_vector no_scan = test::jpeg_with({exif, xmp}, jpeg);
    no_scan.resize(no_scan.size() - jpeg.size() + 2);
    no_scan.insert(no_scan.end(), {0xFF, 0xD9});
    struct row {
        const char* name;
        byte_vector bytes;
        const char* rating;  // "<none>" without a rating
        const char* label;
        const char* flag;
        std::string date;
    } rows[] = {
        {"plain.jpg", jpeg, "<none>", "", "", ""},
        {"both.jpg", test::jpeg_with({exif, xmp}, jpeg), "4", "Green", "1", date},
        {"xmp_first.JPEG", test::jpeg_with({xmp, exif}, jpeg), "4", "Green", "1", date},
        // Heads longer than one read: the packet lies behind 70 KB and 200 KB of comments.
        {"long.jpg", test::jpeg_with({exif, filler(65000), filler(5000), xmp}, jpeg), "4",
         "Green", "1", date},
        {"longer.jpg",
         test::jpeg_with({filler(65000), filler(65000), filler(65000), exif, filler(10000), xmp},
                         jpeg),
         "4", "Green", "1", date},
        {"two_packets.jpg",
         test::jpeg_with({xmp, test::xmp_segment(packet("2", "Red", "")), exif}, jpeg), "2", "Red",
         "", date},
        // libjpeg's header pass fails on these: no XMP, but the Exif segment before is read.
        {"truncated.jpg", truncated, "<none>", "", "", date},
        {"no_scan.jpg", no_scan, "<none>", "", "", date},
        {"garbage.jpg", test::bytes_of("not a photo at all"), "<none>", "", "", ""},
        {"empty.jpg", {}, "<none>", "", "", ""},
    };
    for (const row& r : rows) {
        const std::string path = write(r.name, r.bytes);
        osb::recording_log quiet;
        const meta::photo_head head = meta::read_photo_head(path);
        EXPECT_EQ(head.kind, meta::photo_kind::jpeg);
        EXPECT_EQ(head.has_rating ? head.rating : "<none>", r.rating) << r.name;
        EXPECT_EQ(head.label, r.label) << r.name;
        EXPECT_EQ(head.flag, r.flag) << r.name;
        EXPECT_EQ(head.exif_date, r.date) << r.name;
        EXPECT_EQ(head.capture.is_valid(), !r.date.empty()) << r.name;

        // The XMP-only reader takes the same packet.
        meta::tag_list tags;
        meta::read_xmp_metadata(path, tags);
        EXPECT_EQ(value_of(tags, "xmp:Rating"), r.rating) << r.name;
    }
}

TEST_F(PhotoHead, JpegSizeOrientationAndDate) {
    const meta::photo_head head = meta::read_photo_head(write(
        "p.jpg", test::jpeg_with({exif_segment(6, "2004:05:06 07:08:09"),
                                  test::xmp_segment(packet("-1", "Blue", "2"))},
                                 test::tiny_jpeg(40, 24))));
    EXPECT_EQ(head.width, 40u);
    EXPECT_EQ(head.height, 24u);
    EXPECT_EQ(head.orientation, 6u);
    EXPECT_TRUE(head.has_rating);
    EXPECT_EQ(head.rating, "-1");
    EXPECT_EQ(head.label, "Blue");
    EXPECT_EQ(head.flag, "2");
    EXPECT_EQ(head.exif_date, "2004:05:06 07:08:09");
    EXPECT_EQ(head.capture.format("%Y-%m-%d %H:%M:%S"), "2004-05-06 07:08:09");

    // The orientation is the decoder's: an Exif segment after JFIF's counts as well.
    const byte_vector jfif = test::segment(0xE0, test::bytes_of(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    EXPECT_EQ(meta::read_photo_head(write("q.jpg", test::jpeg_with({jfif, exif_segment(3, "")})))
                  .orientation,
              3u);
}

TEST_F(PhotoHead, RawFilesTakeTheirSidecarAndOtherFilesTheirExif) {
    const std::string raw = write("IMG_1.NEF", test::bytes_of("not a raw file"));
    write("IMG_1.xmp", test::bytes_of(packet("5", "Purple", "1")));
    meta::photo_head head = meta::read_photo_head(raw);
    EXPECT_EQ(head.kind, meta::photo_kind::raw);
    EXPECT_EQ(head.rating, "5");
    EXPECT_EQ(head.label, "Purple");
    EXPECT_EQ(head.flag, "1");
    EXPECT_FALSE(head.capture.is_valid());  // the raw decoder knows no such file

    // A TIFF's XMP is not read; its main directory gives the size.
    head = meta::read_photo_head(write("t.tif", test::tiff_file("Make", packet("3", "Red", "1"))));
    EXPECT_EQ(head.kind, meta::photo_kind::other);
    EXPECT_FALSE(head.has_rating);
    EXPECT_EQ(head.label, "");
    EXPECT_EQ(head.width, 1u);
    EXPECT_EQ(head.height, 1u);
    EXPECT_FALSE(head.capture.is_valid());
}

// The readers of a photo file opened once give what the path readers give, whatever the
// name says of the content: JPEG bytes named like a PNG, TIFF bytes under a raw name of
// mixed case, a DNG's embedded XMP, files that cannot be read.
TEST_F(PhotoHead, OpenedFileReadersGiveWhatThePathReadersGive) {
    const byte_vector jpeg = test::jpeg_with(
        {exif_segment(6, "2004:05:06 07:08:09"), test::xmp_segment(packet("4", "Green", "1"))},
        test::tiny_jpeg(40, 24));
    const byte_vector tiff = test::tiff_file("Make", packet("3", "Red", "1"));
    write("IMG_2.xmp", test::bytes_of(packet("5", "Purple", "1")));
    const std::string paths[] = {
        write("a.jpg", jpeg),       write("b.JPEG", jpeg),      write("c.png", jpeg),
        write("d.tif", tiff),       write("IMG_2.Nef", tiff),   write("e.dNg", tiff),
        write("f.jpg", tiff),       write("g.jpg", test::bytes_of("not a photo")),
        dir / "missing.jpg",        dir / "missing.tif",
    };
    std::filesystem::create_directory(dir / "folder.jpg");
    using reader = void (*)(const std::string&, meta::tag_list&);
    using file_reader = void (*)(const pix::photo_file&, meta::tag_list&);
    const std::pair<reader, file_reader> readers[] = {
        {meta::read_metadata, meta::read_metadata},
        {meta::read_xmp_metadata, meta::read_xmp_metadata},
        {meta::read_exif_metadata, meta::read_exif_metadata},
    };
    const auto text = [](const meta::tag_list& tags) {
        std::string all;
        for (const meta::tag& t : tags) all += t.group + " " + t.key + "=" + t.value + "\n";
        return all;
    };
    std::vector<std::string> all(std::begin(paths), std::end(paths));
    all.push_back(dir / "folder.jpg");
    for (const std::string& path : all) {
        for (std::size_t r = 0; r < std::size(readers); ++r) {
            SCOPED_TRACE(path + " reader " + std::to_string(r));
            osb::recording_log by_path_log;
            meta::tag_list by_path;
            readers[r].first(path, by_path);
            const std::string by_path_messages = by_path_log.text();
            osb::recording_log by_file_log;
            meta::tag_list by_file;
            readers[r].second(pix::open_photo_file(path), by_file);
            if (path == paths[0]) {
                EXPECT_FALSE(by_path.empty());  // the table reads something
            }
            EXPECT_EQ(text(by_file), text(by_path));
            EXPECT_EQ(by_file_log.text(), by_path_messages);
        }
    }
}

}  // namespace
