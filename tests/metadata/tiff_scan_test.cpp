/*
 * Checks scan_tiff, which turns a TIFF stream into a flat tag_list. Each entry becomes a tag with
 * a group, a decimal id, a key from the tag table, a type name and a value text. Each directory an
 * entry points to is read right after the directory holding that pointer, before the next
 * directory in the chain. The label passed in picks the group, and the scan options pick which
 * pointers are followed. The tests also fix what is logged for bad offsets and cut-off
 * directories, and how loops, nesting depth, entry count and repeated bytes are bounded.
 */
#include "metadata/reading/tiff_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "builders.h"
#include "foundation/log_recorder.h"

namespace {

using test::entry;
using test::tiff_block;

// Each tag as "group|id|key|type|value", in list order.
std::vector<std::string> rows(const meta::tag_list& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
        out.push_back(t.group + "|" + t.id + "|" + t.key + "|" + t.type + "|" + t.value);
    return out;
}

// Sets the Exif and GPS switches, scans under the given label and returns the tags. What the scan
// logs during the call is copied to output when one is given.
meta::tag_list scan(const test::byte_vector& bytes, std::string_view label, bool exif = true,
                    bool gps = true, std::string* output = nullptr) {
    meta::scan_options options;
    options.exif = exif;
    options.gps = gps;
    meta::tag_list tags;
    // Created before the scan so it captures what scan_tiff prints.
    osb::recording_log log;
    meta::scan_tiff(options, bytes, 0, label, tags);
    std::string printed = log.text();
    if (output) *output = printed;
    return tags;
}

class TiffValues : public testing::TestWithParam<bool> {};

// One directory with types 1 to 13 and type 0, in both byte orders.
TEST_P(TiffValues, EveryTypeInBothByteOrders) {
    tiff_block t(GetParam());
    t.add_directory({
        {271, 2, 6, tiff_block::ascii("Canon")},
        {272, 2, 3, test::bytes_of("ABCD")},  // count stops the text
        {274, 3, 1, t.u16s({6})},
        {282, 5, 1, t.u32s({72, 1})},
        {258, 3, 3, t.u16s({8, 8, 8})},
        {36864, 7, 4, test::bytes_of("0230")},
        {254, 4, 1, t.u32s({0xFFFFFFFFu})},
        {0x9999, 9, 1, t.u32s({static_cast<std::uint32_t>(-70000)})},
        {37380, 10, 1, t.u32s({static_cast<std::uint32_t>(-1), 3})},
        {1000, 8, 1, t.u16s({0xFFFE})},
        {1001, 6, 1, {0x80}},
        {1002, 1, 1, {0x80}},
        {1003, 7, 1, {0x07}},
        {1004, 11, 1, t.u32s({0x3F800000})},
        {1005, 12, 1, t.u32s({0, 0x3FF00000})},
        {1006, 0, 9, {1, 2, 3, 4}},
        {1007, 13, 1, {1, 2, 3, 4}},
    });
    // Tags come out in entry order. Numbers without a table row get an empty key. Values with more
    // than one element, FLOAT, DOUBLE and types 0 and 13 give empty values, and types 0 and 13
    // also give no type name. Count 3 cuts "ABCD" to "ABC".
    EXPECT_EQ(rows(scan(t.bytes, "TIFF file")), (std::vector<std::string>{
                                                    "tiff|271|Make|ASCII|Canon",
                                                    "tiff|272|Model|ASCII|ABC",
                                                    "tiff|274|Orientation|SHORT|6",
                                                    "tiff|282|XResolution|RATIONAL|72/1",
                                                    "tiff|258|BitsPerSample|SHORT|",
                                                    "tiff|36864|ExifVersion|UNDEFINED|",
                                                    "tiff|254|NewSubfileType|LONG|4294967295",
                                                    "tiff|39321||SLONG|-70000",
                                                    "tiff|37380|ExposureBiasValue|SRATIONAL|-1/3",
                                                    "tiff|1000||SSHORT|-2",
                                                    "tiff|1001||SBYTE|-128",
                                                    "tiff|1002||BYTE|128",
                                                    "tiff|1003||UNDEFINED|7",
                                                    "tiff|1004||FLOAT|",
                                                    "tiff|1005||DOUBLE|",
                                                    "tiff|1006|||",
                                                    "tiff|1007|||",
                                                }));
    // The same directory in a JPEG's Exif block reads as group "exif".
    EXPECT_EQ(scan(t.bytes, "JPEG Exif APP1").front().group, "exif");
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, TiffValues, testing::Bool());

// IFD0 -> Exif IFD (-> interoperability IFD), GPS IFD; IFD0 -> IFD1.
struct camera {
    test::byte_vector bytes;
    // Offsets of the three sub-directories, for the expected pointer values.
    std::uint32_t exif = 0, gps = 0, interop = 0;
};

camera camera_block(bool big_endian) {
    tiff_block t(big_endian);
    const auto interop = t.add_directory({{1, 2, 4, tiff_block::ascii("R98")}});
    const auto exif = t.add_directory({
        {36867, 2, 20, tiff_block::ascii("2013:05:17 10:20:30")},
        {37510, 7, 14,
         test::joined({test::bytes_of("ASCII"), {0, 0, 0}, test::bytes_of("hello!")})},
        {40965, 4, 1, t.u32s({interop})},
    });
    // A second comment value, placed in the GPS directory under tag 37510, whose value reads back
    // as "hi".
    test::byte_vector unicode = test::joined(
        {test::bytes_of("UNICODE"), {0, 0xFE, 0xFF, 0xFF, 0xFE}, test::bytes_of("hi"), {0, 'x'}});
    const auto gps = t.add_directory({
        {0, 1, 4, {2, 3, 0, 0}},
        {1, 2, 2, tiff_block::ascii("N")},
        {2, 5, 3, t.u32s({52, 1, 2230, 100, 0, 1})},
        {7, 5, 3, t.u32s({13, 1, 24, 1, 3612, 100})},
        {37510, 7, static_cast<std::uint32_t>(unicode.size()), unicode},
    });
    const auto ifd1 = t.add_directory({{282, 5, 1, t.u32s({180, 1})}});
    // Passing ifd1 as the next link makes it the second directory in the chain.
    const auto ifd0 = t.add_directory(
        {
            {271, 2, 6, tiff_block::ascii("Canon")},
            {282, 5, 1, t.u32s({72, 1})},
            {34665, 4, 1, t.u32s({exif})},
            {34853, 4, 1, t.u32s({gps})},
        },
        ifd1);
    t.set_first_directory(ifd0);
    return {t.bytes, exif, gps, interop};
}

TEST(TiffScan, SubDirectoriesFollowTheirDirectoryBeforeTheNextOne) {
    const camera c = camera_block(true);
    const auto& bytes = c.bytes;
    auto tags = scan(bytes, "JPEG Exif APP1");
    // The order is IFD0, then its Exif directory and that directory's interoperability directory
    // (group "tiff"), then GPS, and IFD1 last. GPS rationals become degrees, minutes and seconds.
    // For example, 2230/100 = 22.3 minutes is 22 minutes and 18 seconds.
    EXPECT_EQ(rows(tags), (std::vector<std::string>{
                              "exif|271|Make|ASCII|Canon",
                              "exif|282|XResolution|RATIONAL|72/1",
                              "exif|34665||LONG|" + std::to_string(c.exif),
                              "exif|34853||LONG|" + std::to_string(c.gps),
                              "exif|36867|DateTimeOriginal|ASCII|2013:05:17 10:20:30",
                              "exif|37510|UserComment|UNDEFINED|hello!",
                              "exif|40965||LONG|" + std::to_string(c.interop),
                              "tiff|1||ASCII|R98",
                              "gps|0||BYTE|",
                              "gps|1|GPSLatitudeRef|ASCII|N",
                              "gps|2|GPSLatitude|RATIONAL|52,22,18",
                              "gps|7|GPSTimeStamp|RATIONAL|13,24,36.12",
                              "gps|37510||UNDEFINED|hi",
                              "exif|282|XResolution|RATIONAL|180/1",
                          }));
    // find_tag returns IFD0's XResolution, because it comes before IFD1's.
    EXPECT_EQ(meta::find_tag(tags, "exif", "XResolution")->value, "72/1");

    // Without Exif and GPS the pointers are named tags and their directories stay unread;
    // the interoperability directory is reached only through the Exif directory.
    auto plain = scan(bytes, "TIFF file", false, false);
    // Five tags: 271, 282, the two pointers and IFD1's 282.
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[2].key, "ExifOffset");
    EXPECT_EQ(plain[3].key, "GPSInfo");
    EXPECT_EQ(plain[4].value, "180/1");
}

TEST(TiffScan, GpsRationalsCarryFractionsAndRefuseZeroDenominators) {
    struct row {
        std::uint32_t v[6];
        const char* text;
    } rows[] = {
        {{52, 1, 2230, 100, 0, 1}, "52,22,18"},
        {{13, 1, 24, 1, 3612, 100}, "13,24,36.12"},
        {{525, 10, 0, 1, 0, 1}, "52,30,0"},  // half a degree is 30 minutes
        {{1, 3, 0, 1, 0, 1}, "0,20,0"},
        {{48, 1, 515, 10, 0, 0}, "48,51,30"},  // 0/0 seconds: the minutes' fraction
        {{48, 1, 51, 1, 297, 10}, "48,51,29.7"},
        {{4294967295u, 1, 4294967295u, 1, 4294967295u, 1}, "4294967295,4294967295,4.29497e+09"},
        {{52, 0, 1, 1, 0, 1}, ""},
        {{0, 0, 0, 0, 0, 0}, ""},
        {{52, 1, 1, 0, 0, 1}, ""},
        {{52, 1, 1, 1, 5, 0}, ""},
    };
    // 525/10 is 52.5 degrees, which becomes 52 degrees 30 minutes. 515/10 minutes with 0/0 seconds
    // gives 51 minutes 30 seconds. Any other zero denominator gives an empty text, and large
    // seconds are printed with six significant digits.
    for (const row& r : rows)
        EXPECT_EQ(meta::gps_rationals_text(r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5]), r.text)
            << r.text;
}

// Floats print with six significant digits, so 12.3456789 gives "12.3457" and 18.0 gives "18". An
// int8 prints as a number, not a character.
TEST(TiffScan, NumberTexts) {
    EXPECT_EQ(meta::to_text(18.0f), "18");
    EXPECT_EQ(meta::to_text(12.3456789f), "12.3457");
    EXPECT_EQ(meta::to_text(std::int8_t{-5}), "-5");
    EXPECT_EQ(meta::to_text(std::uint32_t{4294967295u}), "4294967295");
}

TEST(TiffScan, LoopsAndSharedDirectoriesAreWalkedOnce) {
    for (bool big : {false, true}) {
        tiff_block t(big);
        const auto a = t.add_directory({{271, 2, 2, tiff_block::ascii("A")}});
        const auto b =
            t.add_directory({{272, 2, 2, tiff_block::ascii("B")}, {34665, 4, 1, t.u32s({a})}}, a);
        // next_field gives the offset of a directory's next link; pointing a's link at b closes
        // the loop.
        t.set_u32(t.next_field(a), b);  // a -> b -> a, and b's Exif pointer to a
        t.set_first_directory(a);
        auto tags = scan(t.bytes, "TIFF file");
        // Each directory is read once. The 34665 value 8 is a's offset, and it is kept as a plain
        // LONG tag.
        EXPECT_EQ(rows(tags),
                  (std::vector<std::string>{"tiff|271|Make|ASCII|A", "tiff|272|Model|ASCII|B",
                                            "tiff|34665||LONG|8"}));

        tiff_block self(big);
        const auto s = self.add_directory({{274, 3, 1, self.u16s({1})}});
        // The directory links to itself and still gives one tag.
        self.set_u32(self.next_field(s), s);
        EXPECT_EQ(scan(self.bytes, "TIFF file").size(), 1u);
    }
}

TEST(TiffScan, OutOfRangeOffsetsAndCountsReadNothingOutside) {
    tiff_block t(false);
    const auto d = t.add_directory(
        {
            {271, 2, 0xFFFFFFFFu, {}, 0xFFFFFFF0u},  // huge text far outside
            {272, 2, 64, {}, 0},                     // text from the header on, cut at the end
            {282, 5, 1, {}, 0xFFFFFFFCu},            // rational straddling the 4 GiB boundary
            {2, 5, 0x40000000u, {}, 8},              // size overflows 32 bits
            {34665, 4, 1, t.u32s({0x7FFFFFFF})},     // Exif directory outside the block
            {33723, 7, 0xFFFFFFFFu, {}, 8},          // IPTC block far longer than the file
        },
        0x10000);  // next directory outside the block
    t.set_first_directory(d);
    std::string printed;
    auto tags = scan(t.bytes, "TIFF file", true, true, &printed);
    // Every entry still gives a tag. Only the 272 text, read from offset 0 and cut at the end of
    // the block, has a value: the header bytes up to the first zero.
    ASSERT_EQ(tags.size(), 6u);
    EXPECT_EQ(tags[0].value, "");
    EXPECT_EQ(tags[1].value, "II*");
    EXPECT_EQ(tags[2].value, "");
    EXPECT_EQ(tags[3].value, "");
    // Offsets that point outside the block are logged in decimal and in hex.
    EXPECT_NE(printed.find("** Invalid IFD offset, 2147483647 (0x7FFFFFFF) **\n"),
              std::string::npos);
    EXPECT_NE(printed.find("** Invalid IFD offset, 65536 (0x10000) **\n"), std::string::npos);
}

TEST(TiffScan, DirectoryRunningPastTheEndKeepsTheEntriesBeforeIt) {
    tiff_block t(true);
    auto sub = t.add_directory({{36867, 2, 2, tiff_block::ascii("x")}});
    auto d = t.add_directory({{34665, 4, 1, t.u32s({sub})},
                              {271, 2, 2, tiff_block::ascii("A")},
                              {272, 2, 2, tiff_block::ascii("B")}});
    t.set_first_directory(d);
    // Keeps the count, two whole entries and 6 bytes of the third.
    t.bytes.resize(d + 2 + 12 * 2 + 6);  // the third entry is cut off
    std::string printed;
    auto tags = scan(t.bytes, "TIFF file", true, true, &printed);
    // The 34665 pointer and the make; once the read hits the cut, neither the sub-directory nor a
    // next directory is read.
    ASSERT_EQ(tags.size(), 2u);  // no sub-directory, no next directory
    EXPECT_EQ(tags[1].value, "A");
    // The error names the label given to the scan.
    EXPECT_EQ(printed, "## Memory Outside Bounds error for \"TIFF file\"\n");

    // A sub-directory cut off names the chain by the entry that points to it.
    tiff_block x(true);
    const std::uint32_t main_at = static_cast<std::uint32_t>(x.bytes.size());
    // The main directory is 2 bytes of count, one 12-byte entry and a 4-byte next link, so the
    // sub-directory starts right after it.
    const std::uint32_t sub_at = main_at + 2 + 12 + 4;  // right after the main directory
    x.set_first_directory(x.add_directory({{34665, 4, 1, x.u32s({sub_at})}}));
    // Checks that the builder placed the sub-directory at that offset.
    ASSERT_EQ(x.add_directory(
                  {{36867, 2, 2, tiff_block::ascii("x")}, {36868, 2, 2, tiff_block::ascii("y")}}),
              sub_at);
    // Keeps the sub-directory's first entry and 6 bytes of its second.
    x.bytes.resize(sub_at + 2 + 12 + 6);  // its second entry is cut off
    printed.clear();
    tags = scan(x.bytes, "TIFF file", true, true, &printed);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].value, "x");
    EXPECT_EQ(printed, "## Memory Outside Bounds error for \"TIFF tag #34665 (Exif IFD)\"\n");

    // An entry count whose field itself lies outside the block.
    tiff_block h(true);
    // The first directory offset is the block's last byte, so the 2-byte count field does not fit.
    h.set_first_directory(static_cast<std::uint32_t>(h.bytes.size()) - 1);
    EXPECT_TRUE(scan(h.bytes, "TIFF file").empty());
}

TEST(TiffScan, BadHeadersAreIgnoredSilently) {
    // Too short for an offset, mixed byte-order mark, big-endian with 42 in little-endian order,
    // and empty: each gives no tags and no output.
    for (const test::byte_vector& bytes :
         {test::byte_vector{'I', 'I', '*', 0, 8, 0, 0},
          test::byte_vector{'I', 'M', '*', 0, 8, 0, 0, 0, 0, 0},
          test::byte_vector{'M', 'M', '*', 0, 0, 0, 0, 8, 0, 0}, test::byte_vector{}}) {
        std::string printed;
        EXPECT_TRUE(scan(bytes, "TIFF file", true, true, &printed).empty());
        EXPECT_EQ(printed, "");
    }
}

TEST(TiffScan, NestingDepthIsCapped) {
    // Exif pointers chained through 200 distinct directories.
    tiff_block t(true);
    // 201 distinct directories, each pointing through 34665 to the one added before it.
    std::uint32_t previous = t.add_directory({{271, 2, 2, tiff_block::ascii("x")}});
    for (int i = 0; i < 200; ++i) previous = t.add_directory({{34665, 4, 1, t.u32s({previous})}});
    t.set_first_directory(previous);
    auto tags = scan(t.bytes, "TIFF file");
    EXPECT_GT(tags.size(), 5u);
    // The scan stops at max_scan_nesting levels, so the tag count stays at or below that limit.
    EXPECT_LE(tags.size(), static_cast<std::size_t>(meta::max_scan_nesting));
}

TEST(TiffScan, EntryBudgetBoundsOverlappingDirectories) {
    // Directories every 12 bytes that share their entry slots: directory k at 8 + 12k has
    // n entries, and its next-directory field is the start of slot k + n, which points to
    // directory k + 1. Without a budget, 24 KB would give n * k = a million tags.
    const std::uint32_t n = 1000, slots = 2000;
    test::byte_vector bytes{'M', 'M', 0, '*', 0, 0, 0, 8};
    test::put_be(bytes, n, 2);
    for (std::uint32_t m = 0; m < slots; ++m) {
        // From slot n on, slot m also serves as the next field of directory m - n, and points to
        // directory m - n + 1.
        const std::uint32_t next = m + 1 >= n ? 8 + 12 * (m + 1 - n) : 0;
        test::put_be(bytes, next, 4);  // tag and type of slot m
        test::put_be(bytes, 1, 4);     // count
        test::put_be(bytes, 0, 2);
        test::put_be(bytes, n, 2);  // the count of the directory that starts here
    }
    meta::scan_options fresh;
    const auto budget = fresh.budget.entries_left();
    // Exactly a fresh budget's worth of tags, so the entry budget ends the scan.
    EXPECT_EQ(scan(bytes, "TIFF file").size(), budget);
}

std::size_t value_bytes(const meta::tag_list& tags) {
    std::size_t n = 0;
    for (const auto& t : tags) n += t.value.size();
    return n;
}

TEST(TiffScan, BytesSharedByManyEntriesAreTakenAFewTimesAtMost) {
    // 1000 text entries that all point to one 64 KB run of letters: taken for each, the
    // 77 KB block would give 64 MB of values.
    tiff_block texts(true);
    // The header, the count, 1000 entries and the next link put the text region right after the
    // directory.
    const std::uint32_t region = 8 + 2 + 12 * 1000 + 4;
    texts.set_first_directory(
        texts.add_directory(std::vector<entry>(1000, entry{271, 2, 65536, {}, region})));
    texts.bytes.resize(region + 65536, 'x');
    const auto text_tags = scan(texts.bytes, "TIFF file");
    ASSERT_EQ(text_tags.size(), 1000u);
    // The first entry gets the full 65536 bytes.
    EXPECT_EQ(text_tags[0].value, std::string(65536, 'x'));
    // The total of all values stays within four times the block size, so later entries get short
    // or empty values.
    EXPECT_LE(value_bytes(text_tags), 4 * texts.bytes.size());

    // 3000 chained directories that all point to one IIM block of 100 keywords.
    tiff_block shared(true);
    test::byte_vector iim;
    for (int i = 0; i < 100; ++i) test::append(iim, test::iim(2, 25, "keyword"));
    const auto block_at = static_cast<std::uint32_t>(shared.bytes.size());
    test::append(shared.bytes, iim);
    std::uint32_t next = 0;
    // Each directory has one 33723 entry pointing at the same IIM block and links to the one added
    // before it.
    for (int i = 0; i < 3000; ++i)
        next = shared.add_directory(
            {{33723, 7, static_cast<std::uint32_t>(iim.size()), {}, block_at}}, next);
    shared.set_first_directory(next);
    meta::scan_options options;
    // IPTC reading is switched on so the shared block is read as datasets.
    options.iptc = true;
    meta::tag_list tags;
    osb::recording_log quiet;
    meta::scan_tiff(options, shared.bytes, 0, "TIFF file", tags);
    const auto keywords = static_cast<std::size_t>(
        std::count_if(tags.begin(), tags.end(), [](const meta::tag& t) { return t.id == "2:25"; }));
    // The block is read at least once, and the number of keyword tags is bounded by the block
    // size.
    EXPECT_GE(keywords, 100u);
    EXPECT_LE(keywords * 12, 4 * shared.bytes.size());
}

}  // namespace
