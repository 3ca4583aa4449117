/*
 * Feeds hand-built IIM datasets and Photoshop image-resource blocks to scan_iptc, print_text and
 * scan_photoshop_resources, then compares the tags made and the text logged. A recording_log is
 * created before each call and its text read after it, so it holds what that call logged. The rows
 * cover known datasets becoming named tags, unknown ones kept with only their id, the end and
 * overrun messages with their deltas, the marking of unprintable bytes, and a resource walk in
 * which the last usable resource of a kind counts.
 */
#include <gtest/gtest.h>

#include "builders.h"
#include "foundation/log_recorder.h"
#include "metadata/reading/iptc_scan.h"
#include "metadata/reading/photoshop_scan.h"

namespace {

using test::byte_vector;
using test::iim;
using test::joined;
using test::resource;

struct scanned {
    meta::tag_list tags;
    std::string printed;
};

scanned scan_iim(const byte_vector& bytes) {
    scanned s;
    osb::recording_log log;
    meta::scan_iptc(bytes, s.tags);
    s.printed = log.text();
    return s;
}

// All five fields in one string, so a tag is compared in one expectation.
std::string row(const meta::tag& t) {
    return t.group + "|" + t.id + "|" + t.key + "|" + t.type + "|" + t.value;
}

// Only the Headline, Keyword and Description values are echoed. Unknown datasets, including a
// second 1:90, keep their id with an empty key, type and value. The three trailing zero bytes end
// the scan without a message.
TEST(IptcScan, DatasetsBecomeTagsAndRecordTwoIsEchoed) {
    auto s = scan_iim(
        joined({iim(1, 90, "\x1b%G"), iim(1, 0, std::string("\x00\x04", 2)),
                iim(2, 0, std::string("\x00\x02", 2)), iim(2, 105, "Sunset"), iim(2, 38, "1200"),
                iim(2, 221, "x"), iim(3, 10, "y"), iim(1, 90, "ab"), iim(2, 25, "caf\xc3\xa9"),
                iim(2, 120, "long caption", 4), byte_vector{0, 0, 0}}));
    std::vector<std::string> rows;
    for (const auto& t : s.tags) rows.push_back(row(t));
    // The two version bytes read as one big-endian number: 00 04 gives 4.
    EXPECT_EQ(rows, (std::vector<std::string>{"iptc|1:90|encoding|string| (UTF-8)",
                                              "iptc|1:0|version|int|4", "iptc|2:0|version|int|2",
                                              "iptc|2:105|Headline|string|Sunset", "iptc|2:38|||",
                                              "iptc|2:221|||", "iptc|3:10|||", "iptc|1:90|||",
                                              "iptc|2:25|Keyword|string|caf\xc3\xa9",
                                              "iptc|2:120|Description|string|long caption"}));
    // The two bytes after "caf" are printed as hex, C3A9, between markers.
    EXPECT_EQ(s.printed,
              "      \"Sunset\"\n      \"caf\xa9"
              "C3A9\xa9\"\n      \"long caption\"\n");
}

// A dataset declaring 100 bytes with only 3 present keeps those 3 and reports 3 - 100 = -97. The
// "hidden" dataset after 300 zero bytes is never reached, and trailing zero padding ends the scan
// quietly.
TEST(IptcScan, EndsAndOverrunsAreReportedWithoutReadingOutside) {
    struct row {
        byte_vector bytes;
        std::size_t tags;
        std::string last_value;
        std::string printed_tail;
    } rows[] = {
        {iim(2, 105, "abc"), 1, "abc", ""},
        {joined({iim(2, 105, "abc"), byte_vector{0, 0, 0, 0, 0, 0, 0}}), 1, "abc", ""},
        {joined({iim(2, 105, "abc"), byte_vector(300, 0), iim(2, 105, "hidden")}), 1, "abc",
         "** Too little IPTC data, delta -11\n"},
        {joined({iim(2, 105, "abc"), byte_vector{0, 7}}), 1, "abc",
         "** Too little IPTC data, delta -1\n"},
        {joined({iim(2, 105, "abc"), byte_vector{0x1D, 2, 5, 0, 1, 'x'}}), 1, "abc",
         "** invalid IPTC marker **\n** Too little IPTC data, delta -6\n"},
        // declared 100 bytes, 3 present: the value is cut short
        {byte_vector{0x1C, 2, 105, 0, 100, 'a', 'b', 'c'}, 1, "abc",
         "** Too much IPTC data, delta -97\n"},
        // extended length with 0x7FFF length bytes, far beyond the block
        {byte_vector{0x1C, 2, 105, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, "",
         "** Too much IPTC data, delta -"},
        {byte_vector{0x1C, 2, 105, 0}, 0, "", "** Too little IPTC data, delta -4\n"},
        {byte_vector{}, 0, "", ""},
    };
    for (const auto& r : rows) {
        auto s = scan_iim(r.bytes);
        ASSERT_EQ(s.tags.size(), r.tags);
        if (!s.tags.empty()) {
            EXPECT_EQ(s.tags.back().value, r.last_value);
        }
        // The expected tail only has to appear somewhere in the log, so the extended-length row
        // can leave its delta open.
        EXPECT_NE(s.printed.rfind(r.printed_tail), std::string::npos) << s.printed;
        // An empty tail matches any log, so these rows instead require that no "**" message was
        // logged.
        if (r.printed_tail.empty()) {
            EXPECT_EQ(s.printed.find("**"), std::string::npos) << s.printed;
        }
    }
}

// print_text marks each run of unprintable bytes as one hex group, so 1 and 2 print as 0102. With
// the first flag set the text is quoted, stops after the zero byte and reports the 2 bytes left.
// With that flag clear, all 8 bytes print unquoted.
TEST(PrintText, MarksUnprintableRunsAndRemainder) {
    const byte_vector bytes{'a', 'b', 1, 2, 'c', 0, 'z', 'z'};
    osb::recording_log log;
    meta::print_text(bytes, "  x", true, true);
    meta::print_text(bytes, "", false, true);
    EXPECT_EQ(log.text(),
              "  x \"ab\xa9"
              "0102\xa9"
              "c\xa9"
              "00\xa9\", ** remainder 2 bytes **\n"
              "ab\xa9"
              "0102\xa9"
              "c\xa9"
              "00\xa9zz\n");
    // The echo is a debug line: nothing is made while debug lines are hidden.
    osb::recording_log from_info(osb::log_level::info);
    meta::print_text(bytes, "  x", true, true);
    EXPECT_TRUE(from_info.entries().empty());
}

// The options are copied out after the scan because it records the digest in them.
scanned scan_resources(const byte_vector& bytes, bool iptc = true, bool exif = true,
                       meta::scan_options* out_options = nullptr) {
    meta::scan_options options;
    options.iptc = iptc;
    options.exif = exif;
    scanned s;
    osb::recording_log log;
    meta::scan_photoshop_resources(options, bytes, 0, s.tags);
    s.printed = log.text();
    if (out_options) *out_options = options;
    return s;
}

TEST(PhotoshopScan, ResourcesAreSteppedOverAndTheLastOfEachKindIsUsed) {
    const byte_vector exif_block{'M', 'M', 0, '*', 0, 0, 0, 8, 0, 1, 1, 18, 0, 3,
                                 0,   0,   0, 1,   0, 6, 0, 0, 0, 0, 0, 0,  0, 0};
    const byte_vector digest{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Of the three 1028 resources only "second" yields a tag: it is the last with the default
    // signature, and the "MeSa" one after it is passed over. The long name and the odd data size
    // must be stepped over for the later resources to be found.
    const auto bytes = joined({
        resource(1028, iim(2, 105, "first")),
        resource(1000, byte_vector(3, 7), std::string(200, 'n')),  // long name, odd size
        resource(1028, iim(2, 105, "second"), "odd"),
        resource(1028, iim(2, 105, "not 8BIM"), "", "MeSa"),
        resource(1058, exif_block),
        resource(1061, digest),
    });
    meta::scan_options options;
    auto s = scan_resources(bytes, true, true, &options);
    ASSERT_EQ(s.tags.size(), 2u);
    // The Exif tag comes first even though its resource follows the IIM ones.
    EXPECT_EQ(row(s.tags[0]), "exif|274|Orientation|SHORT|6");
    EXPECT_EQ(s.tags[1].value, "second");
    EXPECT_EQ(s.printed, "      \"second\"\n");
    // The 16 bytes of resource 1061 are kept as the digest; its last byte is 16.
    EXPECT_TRUE(options.has_iptc_digest);
    EXPECT_EQ(options.iptc_digest[15], 16);

    // With both options off, no tag is made from either kind of resource.
    EXPECT_TRUE(scan_resources(bytes, false, false).tags.empty());
}

// A resource cut inside its data still yields its tag and reports 2 missing bytes. One cut inside
// its header yields no tag, and an oversized length reports a large positive delta.
TEST(PhotoshopScan, TruncatedResourcesReportTheirEnd) {
    const auto good = resource(1028, iim(2, 105, "abc"));
    byte_vector cut_data(good.begin(), good.end() - 2);  // data runs past the end
    byte_vector cut_header(good.begin(), good.begin() + 9);
    byte_vector huge = good;
    huge[8] = huge[9] = huge[10] = 0xFF;  // size 0xFFFFFFxx
    struct row {
        byte_vector bytes;
        std::size_t tags;
        std::string printed_tail;
    } rows[] = {
        {good, 1, "      \"abc\"\n"},
        {cut_data, 1, "** Unexpected end of image resources, delta 2\n"},
        {cut_header, 0, "** Unexpected end of image resources, delta -9\n"},
        {huge, 1, "** Unexpected end of image resources, delta 4294967040\n"},
        {byte_vector{}, 0, ""},
    };
    for (const auto& r : rows) {
        auto s = scan_resources(r.bytes);
        EXPECT_EQ(s.tags.size(), r.tags);
        EXPECT_NE(s.printed.find(r.printed_tail), std::string::npos) << s.printed;
    }
}

}  // namespace
