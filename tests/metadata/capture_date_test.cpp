/*
 * Tests reading a capture date from Exif in JPEG files. exif() lays out tiff_block directories as
 * an APP1 payload. date_of wraps the segments into a small JPEG in a temporary directory, reads
 * the date back and requires an empty log. The tables fix which of date_time, original and
 * digitized wins and which segments are scanned. They also check that looped, truncated or
 * out-of-range structures give what can still be read, or an empty string, in bounded time.
 */
#include "metadata/reading/capture_date.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "foundation/log_recorder.h"

namespace {

using test::byte_vector;
using test::entry;
using test::tiff_block;

// Type 2 is TIFF ASCII, and the count includes the NUL that ascii() appends. So a 19-character
// date has count 20 and, being over four bytes, is stored out of line.
entry date_entry(std::uint16_t tag, const std::string& text) {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), tiff_block::ascii(text)};
}

// An Exif APP1 payload: IFD0 entries, optionally an Exif directory (pointed to from IFD0 at
// the given position among its entries) and a thumbnail directory.
byte_vector exif(std::vector<entry> ifd0, const std::vector<entry>& exif_ifd = {},
                 std::size_t pointer_at = SIZE_MAX, const std::vector<entry>& ifd1 = {},
                 bool big_endian = false) {
    // The thumbnail directory is added first, then the Exif one, then IFD0. That way each offset
    // is known before IFD0's next field and its pointer entry refer to it.
    tiff_block t(big_endian);
    std::uint32_t next = ifd1.empty() ? 0 : t.add_directory(ifd1);
    if (!exif_ifd.empty()) {
        const auto at = t.add_directory(exif_ifd);
        // The clamp makes the default SIZE_MAX append the pointer after all given entries. Entries
        // keep their given order, which decides what the reader meets first.
        ifd0.insert(ifd0.begin() + static_cast<std::ptrdiff_t>(std::min(pointer_at, ifd0.size())),
                    entry{0x8769, 4, 1, t.u32s({at})});
    }
    t.set_first_directory(t.add_directory(ifd0, next));
    return test::joined({test::bytes_of(std::string("Exif\0\0", 6)), t.bytes});
}

class CaptureDate : public testing::Test {
  protected:
    std::string date_of(const std::vector<byte_vector>& segments,
                        byte_vector jpeg = test::tiny_jpeg()) {
        const std::string path = dir / "d.jpg";
        test::write_file(path, test::jpeg_with(segments, std::move(jpeg)));
        osb::recording_log log;
        std::string date = meta::read_exif_capture_date(path);
        EXPECT_EQ(log.text(), "");
        return date;
    }
    test::temp_dir dir;
};

const std::string date_time = "2001:01:01 01:01:01";
const std::string original = "2002:02:02 02:02:02";
const std::string digitized = "2003:03:03 03:03:03";

TEST_F(CaptureDate, OriginalWinsOtherwiseTheFirstDateFound) {
    // Rows in order: an original beats date_time. Without an original, date_time is met before the
    // appended pointer. A placeholder of blanks and colons is skipped. The thumbnail directory is
    // searched too. Big-endian text with a tail is cut to 19 characters.
    struct row {
        byte_vector payload;
        std::string date;
    } rows[] = {
        {exif({date_entry(0x132, date_time)}, {date_entry(0x9003, original)}), original},
        {exif({date_entry(0x132, date_time)}, {date_entry(0x9004, digitized)}), date_time},
        // the Exif pointer before DateTime: the digitized date comes first
        {exif({date_entry(0x132, date_time)}, {date_entry(0x9004, digitized)}, 0), digitized},
        {exif({date_entry(0x132, "    :  :     ")}, {date_entry(0x9004, digitized)}), digitized},
        {exif({{274, 3, 1, {1, 0}}}, {}, 0, {date_entry(0x132, date_time)}),
         date_time},  // thumbnail
        {exif({date_entry(0x132, date_time + " and more")}, {}, 0, {}, true), date_time},
        {exif({date_entry(0x9003, original)},
              {date_entry(0x9004, digitized), date_entry(0x9003, "")}),
         ""},
        {exif({{0x132, 1, 4, {'1', '9', 0, 0}}}), "19"},
        {exif({}), ""},
    };
    // Further rows: a later original replaces an earlier one even when it is empty. A four-byte
    // inline value of type 1 is read up to its NUL, giving "19". An empty IFD0 gives nothing.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(date_of({test::segment(0xE1, rows[i].payload)}), rows[i].date);
    }
}

TEST_F(CaptureDate, EveryExifSegmentBeforeTheImageData) {
    const auto with_date_time = test::segment(0xE1, exif({date_entry(0x132, date_time)}));
    const auto with_original = test::segment(0xE1, exif({date_entry(0x9003, original)}));
    const auto with_digitized = test::segment(0xE1, exif({date_entry(0x9004, digitized)}));
    // Dates from several segments combine as one directory would: a later original beats
    // date_time, but a later digitized date does not.
    EXPECT_EQ(date_of({with_date_time, with_original}), original);
    EXPECT_EQ(date_of({with_date_time, with_digitized}), date_time);
    EXPECT_EQ(date_of({test::xmp_segment(test::rdf_packet("")), with_digitized}), digitized);

    // A segment after the start of scan is never reached.
    byte_vector jpeg = test::tiny_jpeg();
    // The original is placed before the file's last two bytes, behind the scan, so date_time must
    // still win.
    jpeg.insert(jpeg.end() - 2, with_original.begin(), with_original.end());
    EXPECT_EQ(date_of({with_date_time}, jpeg), date_time);
}

TEST_F(CaptureDate, HostileExifGivesWhatCanBeRead) {
    // b's Exif pointer leads to a, a's next field to b, b's next to a, and b's second entry back
    // to b. a's digitized date must still come out.
    tiff_block loop(true);
    const auto a = loop.add_directory({date_entry(0x9004, digitized)});
    const auto b =
        loop.add_directory({{0x8769, 4, 1, loop.u32s({a})}, {0xA005, 4, 1, loop.u32s({0})}}, a);
    // b + 2 skips the count, 12 skips the first entry, and 8 skips the second entry's tag, type
    // and count, landing on its value.
    loop.set_u32(b + 2 + 12 + 8, b);      // the interoperability pointer back to itself
    loop.set_u32(loop.next_field(a), b);  // a -> b -> a
    loop.set_first_directory(a);
    const auto loop_payload =
        test::joined({test::bytes_of(std::string("Exif\0\0", 6)), loop.bytes});

    byte_vector truncated = exif({date_entry(0x132, date_time)});
    // After the 6-byte header the block is 46 bytes: 8 header, 2 count, 12 entry, 4 next and 20
    // date. Cutting 12 leaves only 8 bytes of the date.
    truncated.erase(truncated.end() - 12, truncated.end());
    // Rows after these two: offset 0xFFFFFFF0 plus 20 bytes passes 32 bits. Count 0x7FFFFFFF
    // exceeds the data. A bad Exif pointer still leaves date_time. A first directory at offset 3
    // sits inside the header. A trailing segment length of 1 keeps the date already read.
    struct row {
        std::vector<byte_vector> segments;
        std::string date;
    } rows[] = {
        {{test::segment(0xE1, loop_payload)}, digitized},
        {{test::segment(0xE1, truncated)}, ""},
        {{test::segment(0xE1, exif({{0x132, 2, 20, {}, 0xFFFFFFF0u}}))}, ""},
        {{test::segment(0xE1, exif({{0x132, 2, 0x7FFFFFFF, {}, 8}}))}, ""},
        {{test::segment(0xE1,
                        exif({date_entry(0x132, date_time), {0x8769, 4, 1, {}, 0xFFFFFFFFu}}))},
         date_time},
        {{test::segment(0xE1, test::bytes_of(std::string("Exif\0\0MM\0*\0\0\0\3", 14)))}, ""},
        {{test::segment(0xE1, exif({date_entry(0x132, date_time)})), {0xFF, 0xE1, 0, 1}},
         date_time},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(date_of(rows[i].segments), rows[i].date);
    }

    // A segment that runs past the end of the file, and files that are no JPEG.
    const std::string path = dir / "t.jpg";
    byte_vector cut = test::jpeg_with({test::segment(0xE1, exif({date_entry(0x132, date_time)}))});
    cut.resize(30);
    test::write_file(path, cut);
    EXPECT_EQ(meta::read_exif_capture_date(path), "");
    test::write_file(path, test::tiff_file("Canon", ""));
    EXPECT_EQ(meta::read_exif_capture_date(path), "");
    EXPECT_EQ(meta::read_exif_capture_date(dir / "missing.jpg"), "");
    // Opening a FIFO for reading waits for a writer, so the test only ends if the reader does not
    // wait on the pipe.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_EQ(meta::read_exif_capture_date(dir / "pipe.jpg"), "");
}

// A 64 KB Exif payload of 12-byte rows, each read both as a directory (its first two bytes,
// 0x1000, the count) and as an entry of every directory before it (an Exif link to a row
// further on): thousands of directories that share their entries.
byte_vector overlapping_directories() {
    // rows = 64992 / 12 - 1 = 5415. The - 1 keeps the last link, bytes 64978 to 64989, inside the
    // 65000-byte buffer.
    constexpr std::size_t size = 65000, first = 8, rows = (size - first) / 12 - 1;
    byte_vector tiff(size, 0);
    // Bytes 8 and 9 give the first directory a count of 0x1000. Every later directory at 8 + 12 *
    // j reads its count from the last two bytes of row j - 1, which hold that row's link target.
    const std::uint8_t head[] = {'M', 'M', 0, 42, 0, 0, 0, first, 0x10, 0x00};
    std::copy(std::begin(head), std::end(head), tiff.begin());
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t at = first + 12 * k + 2;
        const std::size_t target = first + 12 * ((k * 7919 + 1) % rows);
        const std::uint8_t link[] = {0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0,
                                     std::uint8_t(target >> 8), std::uint8_t(target)};
        std::copy(std::begin(link), std::end(link), tiff.begin() + std::ptrdiff_t(at));
    }
    return test::joined({test::bytes_of(std::string("Exif\0\0", 6)), tiff});
}

TEST_F(CaptureDate, DirectoriesSharingEntriesAreWalkedOnce) {
    // Read again for each directory, one payload takes half a second (a file may hold
    // hundreds of them); read once, no time.
    const byte_vector payload = overlapping_directories();
    for (int i = 0; i < 1000; ++i) {
        std::string date;
        meta::update_capture_date(payload, date);
        EXPECT_EQ(date, "");
    }
}

// exiftool's IFD0 ModifyDate and ExifIFD CreateDate must behave as date_time and digitized do in
// the tables above.
TEST_F(CaptureDate, AgreesWithExiftool) {
    const std::string path = dir / "e.jpg";
    test::write_file(path, test::tiny_jpeg());
    int status = 0;
    test::run_command(
        "exiftool -q -overwrite_original -IFD0:ModifyDate='2011:11:11 11:11:11' "
        "-ExifIFD:CreateDate='2012:12:12 12:12:12' " +
            test::shell_quoted(path),
        &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(meta::read_exif_capture_date(path), "2011:11:11 11:11:11");
    test::run_command("exiftool -q -overwrite_original -DateTimeOriginal='2013:05:17 10:20:30' " +
                          test::shell_quoted(path),
                      &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(meta::read_exif_capture_date(path),
              test::run_command("exiftool -s3 -DateTimeOriginal " + test::shell_quoted(path))
                  .substr(0, 19));
}

}  // namespace
