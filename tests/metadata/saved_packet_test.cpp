/*
 * Tests the saved-packet path of the scanner. save_packet stores a packet and two offsets in
 * scan_options.saved, and scan_saved_packet parses that copy into tags after printing a header
 * line. read_saved_bytes fills saved.file_bytes from a byte range of a file, and
 * scan_file_metadata clears the saved packet. Each check makes a fresh osb::recording_log just
 * before the call it checks, so the log holds only that call's output.
 */
#include "metadata/reading/saved_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "foundation/log_recorder.h"
#include "metadata/reading/scanner.h"

namespace {

// Flattens tags to "key=value" so that a whole list compares in one EXPECT_EQ and a failure shows
// readable rows; the group is left out.
std::vector<std::string> rows(const meta::tag_list& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) out.push_back(t.key + "=" + t.value);
    return out;
}

// Saving a packet (or not) and scanning it: the tags, and what the scan prints first.
TEST(SavedPacket, ScanTable) {
    const std::string rated = test::rdf_packet("xmp:Rating='4' xmp:Label='Blue'");
    struct packet_case {
        const char* name;
        bool save;
        std::string packet;
        // offset and second go to save_packet in that order. The header prints "0xSECOND-OFFSET"
        // when second is nonzero: second 0x20 and offset 0x30 give "0x20-00000030". When second is
        // zero it prints just "0x1F4".
        std::uint64_t offset, second;
        const char* label;
        std::vector<std::string> tags;
        std::string printed_start;  // empty: nothing printed
    };
    // An empty saved packet behaves like nothing saved: no tags and no output. The damaged packet
    // still prints its header, with its size left unchecked, and gives no tags.
    const packet_case cases[] = {
        {"nothing saved", false, "", 0, 0, "L", {}, ""},
        {"empty packet saved", true, "", 0x10, 0, "L", {}, ""},
        {"packet with its offset",
         true,
         rated,
         0x1F4,
         0,
         "saved",
         {"xmp:Rating=4", "xmp:Label=Blue"},
         "XMP from saved, file offset 0x1F4, size " + std::to_string(rated.size())},
        {"packet with both offsets",
         true,
         rated,
         0x30,
         0x20,
         "two",
         {"xmp:Rating=4", "xmp:Label=Blue"},
         "XMP from two, file offset 0x20-00000030, size " + std::to_string(rated.size())},
        {"damaged packet",
         true,
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF",
         0,
         0,
         "bad",
         {},
         "XMP from bad, file offset 0x0, size "},
    };
    for (const packet_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh options object for each case, so a packet saved by one case can't be scanned by
        // the next.
        meta::scan_options options;
        if (c.save) {
            const test::byte_vector bytes = test::bytes_of(c.packet);
            meta::save_packet(options, bytes, c.offset, c.second);
        }
        meta::tag_list tags;
        osb::recording_log log;
        meta::scan_saved_packet(options, c.label, tags);
        EXPECT_EQ(rows(tags), c.tags);
        // Only the start of the output is compared, because what the scan prints after the header
        // is not pinned here.
        if (c.printed_start.empty())
            EXPECT_EQ(log.text(), "");
        else
            EXPECT_EQ(log.text().substr(0, c.printed_start.size()), c.printed_start) << log.text();
        // A damaged packet must be reported as a caught XMP error in the log, not leave
        // scan_saved_packet by an exception that would fail the test.
        if (std::string(c.name) == "damaged packet")
            EXPECT_NE(log.text().find("## Caught XMP error"), std::string::npos) << log.text();
        // The saved copy is the record's own: scanning again gives the same tags.
        meta::tag_list again;
        meta::scan_saved_packet(options, c.label, again);
        EXPECT_EQ(rows(again), c.tags);
    }
}

// Bytes read from a file at an offset: only ranges inside the file are taken.
TEST(SavedPacket, ReadsOnlyRangesInsideTheFile) {
    test::temp_dir dir;
    const std::string path = dir / "data.bin";
    test::byte_vector content;
    // Each byte equals its own offset, so a taken range can be checked against the matching slice
    // of content.
    for (int i = 0; i < 64; ++i) content.push_back(static_cast<std::uint8_t>(i));
    test::write_file(path, content);
    // With huge, offset + length overflows 64 bits; those cases must fail rather than wrap to a
    // small in-range value.
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    struct range_case {
        const char* name;
        std::string path;
        std::uint64_t offset, length;
        bool ok;
        const char* message;
    };
    // These are the edges of the 64-byte file: offset 64 with length 0 is allowed, 60 + 5 = 65 is
    // refused, and offset 65 is refused even with length 0.
    const range_case cases[] = {
        {"middle", path, 10, 4, true, ""},
        {"whole file", path, 0, 64, true, ""},
        {"empty at the end", path, 64, 0, true, ""},
        {"one past the end", path, 60, 5, false, "## Reading error for"},
        {"offset past the end", path, 65, 0, false, "## Reading error for"},
        {"length that wraps", path, 8, huge, false, "## Reading error for"},
        {"offset that wraps", path, huge, 2, false, "## Reading error for"},
        {"missing file", dir / "none.bin", 0, 1, false, "## Can't open"},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        meta::scan_options options;
        // The bytes are pre-filled with junk, so a success must replace them and a failure must
        // leave them empty, not stale.
        options.saved.file_bytes = {9, 9, 9};
        osb::recording_log log;
        EXPECT_EQ(meta::read_saved_bytes(options, c.path, c.offset, c.length), c.ok);
        if (c.ok) {
            // Reached only when ok, so offset + length is at most 64 and the signed casts for
            // iterator arithmetic can't misbehave.
            const test::byte_vector expected(
                content.begin() + static_cast<long>(c.offset),
                content.begin() + static_cast<long>(c.offset + c.length));
            EXPECT_EQ(options.saved.file_bytes, expected);
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_TRUE(options.saved.file_bytes.empty());
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        }
    }
}

// The whole-file scan ignores a packet saved earlier. The tag comes from the file's own segment
// (Rating 2, not 5), the saved packet and both offsets are zeroed, and saved.file_bytes is left as
// it was. A later scan_saved_packet then finds nothing.
TEST(SavedPacket, WholeFileScanReleasesTheSavedPacket) {
    test::temp_dir dir;
    const std::string path = dir / "a.jpg";
    test::write_file(path,
                     test::jpeg_with({test::xmp_segment(test::rdf_packet("xmp:Rating='2'"))}));
    meta::scan_options options;
    // XMP is switched on so that the scan reads the file's XMP segment.
    options.xmp = true;
    const test::byte_vector packet = test::bytes_of(test::rdf_packet("xmp:Rating='5'"));
    meta::save_packet(options, packet, 4, 2);
    options.saved.file_bytes = {1, 2};
    meta::tag_list tags;
    osb::recording_log log;
    meta::scan_file_metadata(options, path, tags);
    EXPECT_EQ(rows(tags), (std::vector<std::string>{"xmp:Rating=2"}));
    EXPECT_TRUE(options.saved.packet.empty());
    EXPECT_EQ(options.saved.file_offset, 0u);
    EXPECT_EQ(options.saved.second_offset, 0u);
    EXPECT_EQ(options.saved.file_bytes, (std::vector<std::uint8_t>{1, 2}));
    meta::tag_list after;
    meta::scan_saved_packet(options, "L", after);
    EXPECT_TRUE(after.empty());
}

}  // namespace
