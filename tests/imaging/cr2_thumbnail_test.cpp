#include "imaging/cr2/cr2_thumbnail.h"

#include <gtest/gtest.h>

#include "imaging/cr2/cr2_parse.h"
#include "imaging/tiff_fixtures.h"

namespace {

using pix::test::bytes;
using pix::test::temp_folder;
using pix::test::tiff_bytes;
using entry = tiff_bytes::entry;
using pix::test::cr2_layout;
using pix::test::make_cr2;

struct thumbnail_case {
    const char* name;
    cr2_layout layout;
    bool apply_orientation;
    int width, height;
};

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
        for (const auto& [x, y] : {std::pair{10, h / 2}, {w - 11, h / 2}, {w / 2, 10}, {w / 2, h - 11}})
            EXPECT_TRUE(pix::test::near(pix::test::pixel_at(b, x, y), {200, 30, 30}, 40)) << x << "," << y;
    }
}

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
        testing::internal::CaptureStderr();
        EXPECT_EQ(pix::read_cr2_thumbnail(dir.write(c.name, c.content), options), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(options.result.width(), 3);  // untouched
    }
    pix::read_image_options options;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pix::read_cr2_thumbnail(dir / "missing.CR2", options), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open input file " + dir / "missing.CR2" + "\n");
}

// Hostile structures: each gives 1 (or at least no image) without crashing,
// over-reading or allocating what the file cannot hold.
TEST(Cr2Thumbnail, HostileFilesGiveNothing) {
    struct hostile_case {
        const char* name;
        bytes (*make)(bool big_endian);
    };
    const hostile_case cases[] = {
        {"huge_entry_count", [](bool big) {
             tiff_bytes t(big);
             const std::uint32_t ifd = t.directory({{256, 4, 1, 10}});
             t.first_directory(ifd);
             bytes b = t.contents();
             b[ifd] = b[ifd + 1] = 0xFF;  // 65535 entries in a file of a few bytes
             return b;
         }},
        {"huge_strip_table", [](bool big) {
             tiff_bytes t(big);
             t.first_directory(t.directory({{273, 4, 0x40000000, 8}}));
             return t.contents();
         }},
        {"table_counts_differ", [](bool big) {
             tiff_bytes t(big);
             t.first_directory(t.directory({{273, 4, 1, 8}, {279, 4, 2, 8}}));
             return t.contents();
         }},
        {"self_looping_directory", [](bool big) {
             tiff_bytes t(big);
             std::uint32_t link = 0;
             const std::uint32_t ifd = t.directory({{256, 4, 1, 10}}, 0, &link);
             t.put32(link, ifd);
             t.first_directory(ifd);
             return t.contents();
         }},
        {"exif_links_back", [](bool big) {
             tiff_bytes t(big);
             std::uint32_t value = 0;
             const std::uint32_t ifd = t.here();
             t.directory({{34665, 4, 1, 0}}, 0, &value);
             t.put32(value - 4, ifd);  // the Exif entry's value field
             t.first_directory(ifd);
             return t.contents();
         }},
        {"exif_chain", [](bool big) {
             tiff_bytes t(big);
             std::uint32_t previous = t.directory({{256, 4, 1, 1}});
             for (int i = 0; i < 20; ++i) previous = t.directory({{34665, 4, 1, previous}});
             t.first_directory(previous);
             return t.contents();
         }},
        {"zero_denominator", [](bool big) {
             tiff_bytes t(big);
             const std::uint32_t r = t.rational(1, 0);
             const std::uint32_t ifd1 = t.directory({{513, 4, 1, 8}, {514, 4, 1, 4}});
             t.first_directory(t.directory({{33434, 5, 1, r}}, ifd1));
             return t.contents();
         }},
        {"jpeg_outside_file", [](bool big) {
             tiff_bytes t(big);
             const std::uint32_t ifd1 = t.directory({{513, 4, 1, 16}, {514, 4, 1, 0x7FFFFFFF}});
             t.first_directory(t.directory({{256, 4, 1, 10}}, ifd1));
             return t.contents();
         }},
        {"value_offset_outside_file", [](bool big) {
             tiff_bytes t(big);
             t.first_directory(t.directory({{33434, 5, 1, 0xFFFFFF00}}));
             return t.contents();
         }},
        {"directory_outside_file", [](bool big) {
             tiff_bytes t(big);
             t.first_directory(0x7FFFFFF0);
             return t.contents();
         }},
        {"xmp_outside_file", [](bool big) {
             tiff_bytes t(big);
             t.first_directory(t.directory({{700, 7, 0x10000000, 8}}));
             return t.contents();
         }},
        {"bad_type", [](bool big) {
             tiff_bytes t(big);
             t.first_directory(t.directory({{256, 13, 1, 8}}));
             return t.contents();
         }},
    };
    temp_folder dir;
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            pix::read_image_options options;
            options.size = 160;
            testing::internal::CaptureStderr();
            EXPECT_EQ(pix::read_cr2_thumbnail(dir.write("h.CR2", c.make(big)), options), 1);
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(options.result.empty());
        }
    }
}

// Parses IFD0 of the bytes into a record.
pix::cr2::cr2_record parse(const temp_folder& dir, const bytes& content, int* result = nullptr) {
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

TEST(Cr2Parse, ValuesAreConvertedByTheKindOfFieldTheyFill) {
    temp_folder dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        tiff_bytes t(big);
        const std::uint32_t iso = t.rational(800, 2);
        const std::uint32_t model = t.text("Canon EOS 5D Mark IV, with a name far longer than sixty-three characters");
        const std::uint32_t bits = t.data(big ? bytes{0, 12, 0, 14, 0, 16} : bytes{12, 0, 14, 0, 16, 0});
        const std::string packet =
            "<x><aux:SerialNumber>0123</aux:SerialNumber><aux:Lens>EF50mm</aux:Lens></x>";
        const std::uint32_t xmp = t.text(packet);
        const std::uint32_t note_text = t.text("EF24-70mm f/2.8L");
        const std::uint32_t note = t.directory({{149, 2, 17, note_text}, {12, 4, 1, 4242}});
        const std::uint32_t make = t.text("Canon");
        const std::uint32_t strips = t.data(bytes(8, 0));
        t.first_directory(t.directory({
            {256, 3, 1, 4000},        // a SHORT into an integer field
            {257, 4, 1, 0xFFFFFFFF},  // held to the field's range
            {258, 3, 3, bits},
            {271, 2, 6, make},
            {272, 2, 73, model},
            {273, 4, 2, strips},
            {279, 4, 2, strips},
            {700, 7, static_cast<std::uint32_t>(packet.size()), xmp},
            {33434, 3, 1, 2},         // an integer into a real field
            {34855, 5, 1, iso},       // a rational into an integer field
            {37386, 11, 1, 0x42480000},  // a FLOAT (50.0, in the value field) into a real field
            {37500, 7, 30, note},
        }));
        int result = -1;
        const pix::cr2::cr2_record r = parse(dir, t.contents(), &result);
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
        EXPECT_EQ(r.orientation, 0);
    }
}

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
