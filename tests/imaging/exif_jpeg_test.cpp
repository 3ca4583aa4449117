// The Exif block of JPEG files: the thumbnail search over the APP1 payload and
// the Orientation entry, read and rewritten in place.
#include "imaging/jpeg/exif_jpeg.h"

#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/exif_blocks.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

const bytes thumbnail_bytes{0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4, 5, 6, 0xFF, 0xD9};

TEST(ExifThumbnailSearch, FindsTheThumbnailInIfd1OrTheExifDirectory) {
    for (bool big_endian : {false, true}) {
        for (auto place : {thumbnail_place::ifd1, thumbnail_place::exif_directory}) {
            bytes payload = exif_payload(big_endian, 6, thumbnail_bytes, place);
            auto found = jpeg::find_exif_thumbnail(payload);
            ASSERT_TRUE(found.has_value());
            ASSERT_EQ(found->length, thumbnail_bytes.size());
            EXPECT_TRUE(std::equal(thumbnail_bytes.begin(), thumbnail_bytes.end(),
                                   payload.begin() + static_cast<std::ptrdiff_t>(found->offset)));
        }
    }
}

TEST(ExifThumbnailSearch, CutsALengthThatRunsPastTheBlock) {
    bytes payload = exif_payload(false, std::nullopt, thumbnail_bytes);
    payload.resize(payload.size() - 4);  // the last four thumbnail bytes are missing
    auto found = jpeg::find_exif_thumbnail(payload);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->length, thumbnail_bytes.size() - 4);
    EXPECT_EQ(found->offset + found->length, payload.size());
}

TEST(ExifThumbnailSearch, RejectsMalformedBlocks) {
    bytes good = exif_payload(false, 1, thumbnail_bytes);
    bytes not_jpeg = exif_payload(false, 1, bytes{0x12, 0x34});
    bytes wrong_magic = good;
    wrong_magic[8] = 43;
    bytes not_exif = good;
    not_exif[0] = 'X';
    bytes no_thumbnail = exif_payload(true, 1);
    for (std::size_t cut : {std::size_t(0), std::size_t(7), std::size_t(14), std::size_t(20)}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(jpeg::find_exif_thumbnail(std::span(good).first(cut)).has_value());
    }
    EXPECT_FALSE(jpeg::find_exif_thumbnail(wrong_magic).has_value());
    EXPECT_FALSE(jpeg::find_exif_thumbnail(not_exif).has_value());
    EXPECT_FALSE(jpeg::find_exif_thumbnail(no_thumbnail).has_value());
    osb::recording_log log;
    EXPECT_FALSE(jpeg::find_exif_thumbnail(not_jpeg).has_value());
    EXPECT_EQ(log.text(), "Not a jpeg thumbnail\n");
}

TEST(ExifThumbnailSearch, EveryTruncationStaysInBounds) {
    // Run under the sanitizers: any read past the span would be reported.
    bytes payload = exif_payload(true, 8, thumbnail_bytes, thumbnail_place::exif_directory);
    osb::recording_log quiet;
    for (std::size_t n = 0; n <= payload.size(); ++n) {
        bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
        // Only that no cut payload is read past its end matters here.
        (void)jpeg::find_exif_thumbnail(cut);
        if (n >= 6) (void)jpeg::find_orientation_entry(std::span(cut).subspan(6));
    }
}

// A big-endian payload of 12-byte rows from IFD0 on, each row read both as a
// directory (its first two bytes, the count) and as an entry of every directory
// before it (a 34665 link to a row further on): thousands of directories that
// share their entries, which a walk must not read again and again.
bytes overlapping_directories() {
    constexpr std::size_t size = 65000, first = 8, rows = (size - first) / 12 - 1;
    bytes tiff(size, 0);
    const std::uint8_t head[] = {'M', 'M', 0, 42, 0, 0, 0, first, 0xFF, 0xFF};
    std::copy(std::begin(head), std::end(head), tiff.begin());
    for (std::size_t k = 0; k < rows; ++k) {
        std::size_t at = first + 12 * k + 2;
        std::size_t target = first + 12 * ((k * 7919 + 1) % rows);
        const std::uint8_t entry[] = {0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0,
                                      std::uint8_t(target >> 8), std::uint8_t(target)};
        std::copy(std::begin(entry), std::end(entry), tiff.begin() + std::ptrdiff_t(at));
    }
    bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

TEST(ExifThumbnailSearch, DirectoriesSharingEntriesAreWalkedOnce) {
    // Read again for each directory, these entries take minutes; read once, no time.
    bytes payload = overlapping_directories();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(jpeg::find_exif_thumbnail(payload).has_value());
}

// Orientation files: our encoder's JFIF stream with an Exif block spliced in
// right after the start marker or after the JFIF segment.
struct layout {
    bool big_endian;
    bool after_app0;
};

class JpegOrientationFile : public testing::TestWithParam<layout> {};

TEST_P(JpegOrientationFile, ReadsAndRewritesOnlyTheEntry) {
    const layout& l = GetParam();
    temp_folder dir;
    bytes plain = encode(solid(32, 16, {50, 60, 70}));
    // An XMP APP1 before the Exif block must not hide it.
    bytes xmp{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, '<', 'x', '/', '>'};
    bytes jpeg = splice_segment(with_exif(plain, exif_payload(l.big_endian, 6), l.after_app0), 0xE1,
                                xmp, l.after_app0);
    std::string path = dir.write("turn.jpg", jpeg);

    unsigned orientation = 99;
    ASSERT_TRUE(read_jpeg_orientation(path, orientation));
    EXPECT_EQ(orientation, 6u);

    ASSERT_TRUE(write_jpeg_orientation(path, 8));
    bytes after = read_file(path);
    ASSERT_EQ(after.size(), jpeg.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < jpeg.size(); ++i)
        if (after[i] != jpeg[i]) changed.push_back(i);
    // Only the value's low byte differs (6 -> 8); type, count and the rest are rewritten
    // with what they already held.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(after[changed[0]], 8);
    ASSERT_TRUE(read_jpeg_orientation(path, orientation));
    EXPECT_EQ(orientation, 8u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegOrientationFile,
                         testing::Values(layout{false, false}, layout{true, false},
                                         layout{false, true}, layout{true, true}));

TEST(JpegOrientationRewrite, WritesTheTenBytesFromTheTypeField) {
    // An entry typed LONG with count 2 becomes SHORT, count 1, value 3.
    tiff_builder tiff(true);
    tiff.raw_entry(tiff.add_directory(), 274, tiff_builder::LONG, 2, 0x00060000);
    const std::size_t entry = 8 + 2;  // IFD0's only entry: after the header and the count
    temp_folder dir;
    bytes jpeg = with_exif(encode(solid(16, 16, {0, 0, 0})), exif_block(tiff));
    std::string path = dir.write("long.jpg", jpeg);
    ASSERT_TRUE(write_jpeg_orientation(path, 3));
    bytes after = read_file(path);
    // The TIFF structure starts at file offset 12 (SOI, APP1 header, "Exif" 0 0); the type
    // field follows the entry's tag.
    std::size_t type_field = 12 + entry + 2;
    const bytes expected{0, 3, 0, 0, 0, 1, 0, 3, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           after.begin() + static_cast<std::ptrdiff_t>(type_field)));
    for (std::size_t i = 0; i < jpeg.size(); ++i) {
        if (i < type_field || i >= type_field + 10) {
            ASSERT_EQ(after[i], jpeg[i]) << i;
        }
    }
}

TEST(JpegOrientationRewrite, RefusesBadValuesAndFilesWithoutTheEntry) {
    temp_folder dir;
    bytes with_tag = with_exif(encode(solid(16, 16, {0, 0, 0})), exif_payload(false, 1));
    bytes without_tag =
        with_exif(encode(solid(16, 16, {0, 0, 0})), exif_payload(false, std::nullopt));
    bytes plain = encode(solid(16, 16, {0, 0, 0}));
    std::string tagged = dir.write("t.jpg", with_tag);
    for (int bad : {0, 9, -1, 262}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(write_jpeg_orientation(tagged, bad));
        EXPECT_EQ(read_file(tagged), with_tag);
    }
    for (const bytes* content : {&without_tag, &plain}) {
        std::string path = dir.write("n.jpg", *content);
        EXPECT_FALSE(write_jpeg_orientation(path, 6));
        EXPECT_EQ(read_file(path), *content);
    }
    osb::recording_log log;
    EXPECT_FALSE(write_jpeg_orientation(dir / "missing.jpg", 6));
    EXPECT_EQ(log.text(), ": can't open " + (dir / "missing.jpg") + "\n");
}

TEST(JpegOrientationRead, OddFilesReportNoOrientation) {
    temp_folder dir;
    struct odd_case {
        const char* name;
        bytes content;
    };
    bytes base = encode(solid(16, 16, {0, 0, 0}));
    bytes exif_cut = with_exif(base, exif_payload(false, 6));
    exif_cut.resize(30);
    const odd_case cases[] = {
        {"three_bytes", {0xFF, 0xD8, 0xFF}},
        {"high_byte_set", with_exif(base, exif_payload(true, 0x0106))},
        {"no_exif", base},
        {"not_jpeg", bytes(100, 'x')},
        {"exif_cut", exif_cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned orientation = 5;
        EXPECT_TRUE(
            read_jpeg_orientation(dir.write(std::string(c.name) + ".jpg", c.content), orientation));
        EXPECT_EQ(orientation, 0u);
    }
    unsigned untouched = 5;
    osb::recording_log quiet;
    EXPECT_FALSE(read_jpeg_orientation(dir / "missing.jpg", untouched));
    EXPECT_EQ(untouched, 5u);
}

}  // namespace
}  // namespace pix::test
