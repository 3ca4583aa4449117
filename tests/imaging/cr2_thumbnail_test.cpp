/*
 * Tests the CR2 thumbnail reader and the TIFF directory parser under it. The thumbnail tests write
 * generated files to a temp folder, call read_cr2_thumbnail, and check the return code, the logged
 * text and options.result. The parser tests feed TiffParseIFD a tiff_io positioned by
 * find_tiff_header and check how each value lands in the cr2_record. Both byte orders are covered
 * by building every file once little-endian and once big-endian, and a recording_log is kept alive
 * around each call so messages are captured and compared rather than printed.
 */
#include "imaging/cr2/cr2_thumbnail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "foundation/log_recorder.h"
#include "imaging/cr2/cr2_parse.h"
#include "imaging/tiff_fixtures.h"

namespace {

using pix::test::bytes;
using pix::test::temp_folder;
using pix::test::tiff_builder;
using pix::test::cr2_layout;
using pix::test::make_cr2;

// One thumbnail expectation: the generated layout, whether the orientation tag should be honoured,
// and the bitmap size the reader must produce.
struct thumbnail_case {
    const char* name;
    cr2_layout layout;
    bool apply_orientation;
    int width, height;
};

// Each case must yield an RGB8 bitmap whose long side is options.size (160), with the sides
// swapped only when orientation 6 is present and apply_orientation is set.
TEST(Cr2Thumbnail, CropsToThePhotosShapeAndTurnsUpright) {
    const thumbnail_case cases[] = {
        {"plain_le", {}, true, 160, 106},
        {"plain_be", {.big_endian = true}, true, 160, 106},
        {"turned", {.orientation = 6}, true, 106, 160},
        {"turned_be", {.big_endian = true, .orientation = 6}, true, 106, 160},
        {"not_applied", {.orientation = 6}, false, 160, 106},
        {"upright", {.orientation = 1}, true, 160, 106},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(std::string(c.name) + ".CR2", make_cr2(c.layout));
        pix::read_image_options options;
        options.size = 160;
        options.apply_orientation = c.apply_orientation;
        // Preset to 3 so the check below proves the reader leaves options.orientation as it found
        // it, whatever the file's tag says.
        options.orientation = 3;
        EXPECT_EQ(pix::read_cr2_thumbnail(path, options), 0);
        const pix::bitmap& b = options.result;
        ASSERT_EQ(b.type(), pix::pixel_rgb8);
        EXPECT_EQ(b.width(), c.width);
        EXPECT_EQ(b.height(), c.height);
        EXPECT_EQ(options.orientation, 3u);
        // The black bars are gone: red near every edge (the rows at the cut
        // share JPEG blocks with the bars, so look a few pixels inside).
        const int w = b.width(), h = b.height();
        // Samples sit 10 pixels in from each edge along the middle row and column, so for a 160 x
        // 106 result they are (10,53), (149,53), (80,10) and (80,95).
        for (const auto& [x, y] : {std::pair{10, h / 2}, {w - 11, h / 2}, {w / 2, 10}, {w / 2, h - 11}})
            EXPECT_TRUE(pix::test::near(pix::test::pixel_at(b, x, y), {200, 30, 30}, 40)) << x << "," << y;
    }
}

// Failures must leave a preset 3 x 3 grey bitmap untouched and log exactly the expected line; a
// file with an IFD1 but no JPEG returns 0 with no message, yet still produces no image.
TEST(Cr2Thumbnail, FilesWithoutAThumbnailOrNotTiff) {
    temp_folder dir;
    struct failure_case {
        const char* name;
        bytes content;
        int result;
        const char* message;
    };
    const failure_case cases[] = {
        {"no_ifd1.CR2", make_cr2({.second_directory = false}), 1, "can't find Lossless JPG IFD segment\n"},
        {"no_jpeg.CR2", make_cr2({.with_jpeg = false}), 0, ""},
        {"not42.CR2", bytes{'I', 'I', 43, 0, 8, 0, 0, 0}, 1, "TIFF signature not found\n"},
        {"jpeg.CR2", pix::test::encode(pix::test::solid(8, 8, {1, 2, 3})), 1, "TIFF signature not found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pix::read_image_options options;
        options.size = 160;
        ASSERT_TRUE(options.result.layout(pix::pixel_grey8, 3, 3));
        osb::recording_log log;
        EXPECT_EQ(pix::read_cr2_thumbnail(dir.write(c.name, c.content), options), c.result);
        EXPECT_EQ(log.text(), c.message);
        EXPECT_EQ(options.result.width(), 3);  // untouched
    }
    pix::read_image_options options;
    osb::recording_log log;
    // A path that was never written fails at open, and the log names the path.
    EXPECT_EQ(pix::read_cr2_thumbnail(dir / "missing.CR2", options), 1);
    EXPECT_EQ(log.text(), "can't open input file " + dir / "missing.CR2" + "\n");
}

// Hostile structures: each gives 1 (or at least no image) without crashing,
// over-reading or allocating what the file cannot hold.
TEST(Cr2Thumbnail, HostileFilesGiveNothing) {
    // Each case builds its file for the byte order it is given, so every structure is tried both
    // ways.
    struct hostile_case {
        const char* name;
        bytes (*make)(bool big_endian);
    };
    const hostile_case cases[] = {
        {"huge_entry_count", [](bool big) {
             tiff_builder t(big);
             t.longs(t.add_directory(), 256, {10});
             bytes b = t.build();
             // IFD0 starts at offset 8, so bytes 8 and 9 are its entry count; both set to 0xFF
             // claim 65535 entries.
             b[8] = b[9] = 0xFF;  // 65535 entries in a file of a few bytes
             return b;
         }},
        {"huge_strip_table", [](bool big) {
             tiff_builder t(big);
             // The strip offset table claims 0x40000000 LONG entries, far more than the file
             // holds.
             t.raw_entry(t.add_directory(), 273, 4, 0x40000000, 8);
             return t.build();
         }},
        {"table_counts_differ", [](bool big) {
             tiff_builder t(big);
             const int ifd = t.add_directory();
             // The offset table has one entry while the byte-count table at 279 claims two.
             t.raw_entry(ifd, 273, 4, 1, 8);
             t.raw_entry(ifd, 279, 4, 2, 8);
             return t.build();
         }},
        {"self_looping_directory", [](bool big) {
             tiff_builder t(big);
             const int ifd = t.add_directory();
             t.longs(ifd, 256, {10});
             // IFD0 names itself as its next directory, so a reader that follows links blindly
             // would never stop.
             t.chain(ifd, ifd);
             return t.build();
         }},
        {"exif_links_back", [](bool big) {
             tiff_builder t(big);
             const int ifd = t.add_directory();
             // The Exif link at 34665 points back at the directory that holds it.
             t.directory_offset(ifd, 34665, ifd);
             return t.build();
         }},
        {"exif_chain", [](bool big) {
             tiff_builder t(big);
             // Twenty-one directories chained through 20 Exif links, with a value only in the last
             // one; the whole chain must still give 1.
             for (int i = 0; i < 21; ++i) t.add_directory();
             for (int i = 0; i < 20; ++i) t.directory_offset(i, 34665, i + 1);
             t.longs(20, 256, {1});
             return t.build();
         }},
        {"zero_denominator", [](bool big) {
             tiff_builder t(big);
             const int ifd0 = t.add_directory();
             const int ifd1 = t.add_directory();
             // A rational with a zero denominator in IFD0, followed by an IFD1 whose JPEG offset
             // and length point into the file's own header bytes.
             t.rationals(ifd0, 33434, {{1, 0}});
             t.raw_entry(ifd1, 513, 4, 1, 8);
             t.raw_entry(ifd1, 514, 4, 1, 4);
             t.chain(ifd0, ifd1);
             return t.build();
         }},
        {"jpeg_outside_file", [](bool big) {
             tiff_builder t(big);
             const int ifd0 = t.add_directory();
             const int ifd1 = t.add_directory();
             t.longs(ifd0, 256, {10});
             t.raw_entry(ifd1, 513, 4, 1, 16);
             // The JPEG length of 0x7FFFFFFF runs far past the end of the file.
             t.raw_entry(ifd1, 514, 4, 1, 0x7FFFFFFF);
             t.chain(ifd0, ifd1);
             return t.build();
         }},
        {"value_offset_outside_file", [](bool big) {
             tiff_builder t(big);
             // A single rational whose value offset lies near the top of the 32-bit range.
             t.raw_entry(t.add_directory(), 33434, 5, 1, 0xFFFFFF00);
             return t.build();
         }},
        {"directory_outside_file", [](bool big) {
             tiff_builder t(big);
             t.longs(t.add_directory(), 256, {10});
             bytes b = t.build();
             // Bytes 4 to 7 hold the IFD0 offset; patching them after build moves IFD0 beyond the
             // end of the file.
             t.patch32(b, 4, 0x7FFFFFF0);
             return b;
         }},
        {"xmp_outside_file", [](bool big) {
             tiff_builder t(big);
             // A value at tag 700 claiming 0x10000000 bytes, which the file cannot hold.
             t.raw_entry(t.add_directory(), 700, 7, 0x10000000, 8);
             return t.build();
         }},
        {"bad_type", [](bool big) {
             tiff_builder t(big);
             // Field type 13 is used here as the type the parser must refuse.
             t.raw_entry(t.add_directory(), 256, 13, 1, 8);
             return t.build();
         }},
    };
    temp_folder dir;
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            pix::read_image_options options;
            options.size = 160;
            osb::recording_log quiet;
            // Every case reuses the name h.CR2, so each write replaces the previous file before it
            // is read.
            EXPECT_EQ(pix::read_cr2_thumbnail(dir.write("h.CR2", c.make(big)), options), 1);
            EXPECT_TRUE(options.result.empty());
        }
    }
}

// Parses IFD0 of the bytes into a record.
pix::cr2::cr2_record parse(const temp_folder& dir, const bytes& content, int* result = nullptr) {
    // Writes the bytes, reads the header to find IFD0, then parses only that directory and what it
    // links to; result, when given, receives TiffParseIFD's return code.
    const std::string path = dir.write("p.tif", content);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    pix::cr2::tiff_io io(file);
    pix::cr2::cr2_record record;
    const std::uint32_t ifd0 = io.find_tiff_header();
    const int r = pix::cr2::TiffParseIFD(io, ifd0, record);
    if (result != nullptr) *result = r;
    std::fclose(file);
    return record;
}

// Each value is converted according to the record field it fills, not according to the TIFF type
// it was stored as.
TEST(Cr2Parse, ValuesAreConvertedByTheKindOfFieldTheyFill) {
    temp_folder dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        tiff_builder t(big);
        const int ifd = t.add_directory();
        const int note = t.add_directory();
        const std::string packet =
            "<x><aux:SerialNumber>0123</aux:SerialNumber><aux:Lens>EF50mm</aux:Lens></x>";
        t.shorts(ifd, 256, {4000});        // a SHORT into an integer field
        // 0xFFFFFFFF does not fit the int field, so the record holds INT32_MAX, as checked below.
        t.longs(ifd, 257, {0xFFFFFFFF});   // held to the field's range
        t.shorts(ifd, 258, {12, 14, 16});
        t.ascii(ifd, 271, "Canon");
        // The model is longer than the field allows and is cut to 63 characters.
        t.ascii(ifd, 272, "Canon EOS 5D Mark IV, with a name far longer than sixty-three characters");
        t.longs(ifd, 273, {0, 0});
        t.longs(ifd, 279, {0, 0});
        // The XMP packet also names a lens and a serial number; the maker note read after it must
        // override both.
        t.blob_offset(ifd, 700, t.add_blob(bytes(packet.begin(), packet.end())), tiff_builder::UNDEFINED,
                      static_cast<std::uint32_t>(packet.size()));
        t.shorts(ifd, 33434, {2});                // an integer into a real field
        // 800/2 becomes the integer 400.
        t.rationals(ifd, 34855, {{800, 2}});      // a rational into an integer field
        t.raw_entry(ifd, 37386, 11, 1, 0x42480000);  // a FLOAT (50.0, in the value field) into a real field
        // The maker note is a directory reached through tag 37500, stored as 30 UNDEFINED bytes.
        t.directory_offset(ifd, 37500, note, tiff_builder::UNDEFINED, 30);
        t.ascii(note, 149, "EF24-70mm f/2.8L");
        // Tag 12 in the maker note gives the serial number, checked below as the text "4242".
        t.longs(note, 12, {4242});
        int result = -1;
        const pix::cr2::cr2_record r = parse(dir, t.build(), &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(r.raw_width, 4000);
        EXPECT_EQ(r.raw_height, INT32_MAX);
        EXPECT_EQ(r.bits_per_sample[0], 12);
        EXPECT_EQ(r.bits_per_sample[2], 16);
        EXPECT_EQ(r.make, "Canon");
        EXPECT_EQ(r.model.size(), 63u);
        EXPECT_EQ(r.strip_offsets.size(), 2u);
        EXPECT_EQ(r.strip_byte_counts.size(), 2u);
        EXPECT_EQ(r.exposure_time, 2.0);
        EXPECT_EQ(r.iso_speed, 400);
        EXPECT_EQ(r.focal_length, 50.0);
        EXPECT_EQ(r.lens, "EF24-70mm f/2.8L");  // the maker note comes after the XMP
        EXPECT_EQ(r.serial_number, "4242");
        // No orientation tag was written, so the record keeps 0.
        EXPECT_EQ(r.orientation, 0);
    }
}

// A CR2-like file whose Exif directory and IFD1 lie past the head the reader takes first: a
// large value in IFD0 stands between them.
bytes make_cr2_with_gap(bool big_endian, std::size_t gap) {
    // The Exif directory and IFD1 are added after a blob of gap bytes at tag 50000, so with a
    // large gap they start past the first head_read_size bytes.
    tiff_builder t(big_endian);
    const int ifd0 = t.add_directory();
    t.longs(ifd0, 256, {5184});
    t.longs(ifd0, 257, {3456});
    t.ascii(ifd0, 271, "Canon");
    t.bytes(ifd0, 50000, bytes(gap, 0x5A));
    const int exif = t.add_directory();
    t.directory_offset(ifd0, 34665, exif);
    t.rationals(exif, 33434, {{1, 125}});
    t.shorts(exif, 34855, {400});
    const int ifd1 = t.add_directory();
    t.chain(ifd0, ifd1);
    const int jpeg = t.add_blob(pix::test::camera_thumbnail());
    t.blob_offset(ifd1, 513, jpeg);
    t.longs(ifd1, 514, {static_cast<std::uint32_t>(t.blob_size(jpeg))});
    return t.build();
}

TEST(Cr2Parse, DirectoriesPastTheFirstReadAreFollowed) {
    temp_folder dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        // The gap exceeds head_read_size by 4096 bytes, so both the Exif values and the thumbnail
        // must come from reads beyond the head.
        const bytes content = make_cr2_with_gap(big, pix::cr2::head_read_size + 4096);
        int result = -1;
        osb::recording_log log;
        const pix::cr2::cr2_record r = parse(dir, content, &result);
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(r.raw_width, 5184);
        EXPECT_EQ(r.exposure_time, 1.0 / 125);
        EXPECT_EQ(r.iso_speed, 400);

        pix::read_image_options options;
        options.size = 160;
        EXPECT_EQ(pix::read_cr2_thumbnail(dir.write("gap.CR2", content), options), 0);
        EXPECT_EQ(options.result.width(), 160);
        EXPECT_EQ(options.result.height(), 106);
    }
}

// Another program cuts the file short after the reader took its size: what lies past the new
// end reads as missing (a clean failure), never as a crash.
TEST(Cr2Parse, AFileCutShortWhileReadGivesAFailure) {
    // Cuts at 0, 64 and 20000 bytes; with a 64 KiB gap each cut falls before the Exif directory,
    // so iso_speed must stay 0.
    temp_folder dir;
    for (const std::uintmax_t cut : {std::uintmax_t{0}, std::uintmax_t{64}, std::uintmax_t{20000}}) {
        SCOPED_TRACE(cut);
        const std::string path = dir.write("cut.CR2", make_cr2_with_gap(false, 64 * 1024));
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
        ASSERT_TRUE(file);
        pix::cr2::tiff_io io(file.get());
        const std::uint32_t ifd0 = io.find_tiff_header();
        // The header is read before the cut, so the parser starts from an offset that was valid
        // when taken.
        ASSERT_EQ(ifd0, 8u);
        // Shrinks the file under the open handle, so later reads hit the new end.
        std::filesystem::resize_file(path, cut);
        pix::cr2::cr2_record record;
        osb::recording_log quiet;
        EXPECT_EQ(pix::cr2::TiffParseIFD(io, ifd0, record), 1);
        EXPECT_EQ(record.iso_speed, 0);
    }
}

// The size argument bounds the output including room for a terminator: size 4 keeps only the 3
// characters abc. Nested markup and an unclosed element return 0 and leave out as kept, while an
// empty element returns 1 and clears it.
TEST(Cr2Parse, XmlElements) {
    const struct {
        const char* text;
        std::size_t size;
        int result;
        const char* out;
    } cases[] = {
        {"<a><aux:Lens>EF 50</aux:Lens>", 64, 1, "EF 50"},
        {"<aux:Lens>abcdef</aux:Lens>", 4, 1, "abc"},
        {"<aux:Lens><b>x</b></aux:Lens>", 64, 0, "kept"},
        {"<aux:Lens>open", 64, 0, "kept"},
        {"nothing here", 64, 0, "kept"},
        {"<aux:Lens></aux:Lens>", 64, 1, ""},
    };
    for (const auto& c : cases) {
        std::string out = "kept";
        EXPECT_EQ(pix::cr2::extract_xml_element(c.text, "<aux:Lens>", out, c.size), c.result) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

}  // namespace
