/*
 * Tests the JPEG segment reader and the JPEG head reader. The walk helper copies the bytes to the
 * heap and runs jpeg_segment_reader over them from offset 0. It writes each segment it gets as
 * text and checks that each payload points into that copy, then keeps the reason the walk ended
 * and the position where it stopped. The first test compares these with a table of streams. The
 * second writes bytes to a temporary file and reads the head of that file, once through a FILE
 * stream and once through its descriptor.
 */
#include "formats/jpeg_segments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "metadata/builders.h"

namespace {

using formats::jpeg_walk_end;
using test::byte_vector;
using test::joined;
using test::segment;

// The segments of a walk as "marker@at+length" texts, the way it ended and where.
struct walk_result {
    // One "marker@at+length" text per segment, with " cut" added when the segment is not complete.
    std::vector<std::string> segments;
    // Why the reader stopped, read from reader.end() once next() has returned false.
    jpeg_walk_end end;
    // The reader's position after the last call to next().
    std::uint64_t position;
};

walk_result walk(const byte_vector& bytes, formats::jpeg_walk_options options = {}) {
    // A buffer of exactly the data's size, so that the sanitizer sees any read past its end.
    auto exact = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // The view spans all the copied bytes, and the walk starts at offset 0 with the row's options.
    formats::jpeg_segment_reader reader({exact.get(), bytes.size()}, 0, options);
    walk_result r;
    formats::jpeg_segment s;
    // next() fills s and returns true for each segment. After it returns false, only end() and
    // position() still say anything.
    while (reader.next(s)) {
        char text[64];
        // at is the offset of the FF before the marker code, and length is the payload length. For
        // example, FF E1 00 05 01 02 03 placed after FF D8 gives "E1@2+3": the length field of 5,
        // minus its own 2 bytes, leaves 3.
        std::snprintf(text, sizeof text, "%02X@%llu+%llu%s", s.marker,
                      static_cast<unsigned long long>(s.at),
                      static_cast<unsigned long long>(s.length), s.complete() ? "" : " cut");
        r.segments.push_back(text);
        if (!s.payload.empty()) {
            // The payload is a view into the copied buffer, so its distance from the buffer's
            // start must equal payload_at.
            EXPECT_EQ(s.payload.data() - exact.get(), static_cast<std::ptrdiff_t>(s.payload_at))
                << text;
        }
    }
    r.end = reader.end();
    r.position = reader.position();
    return r;
}

using strings = std::vector<std::string>;

// Table of streams with the segments each one yields, how its walk ends and where. In "a segment
// past the end" the length field is 0x10, so the payload is 14 bytes and only 2 are present. The
// reader marks it cut and stops at 20, which is 2 + 2 + 16, the end of the declared segment.
TEST(JpegSegments, MarkersLengthsFillBytesAndScanData) {
    const byte_vector app1 = segment(0xE1, {1, 2, 3});
    struct row {
        const char* name;
        byte_vector bytes;
        strings segments;
        jpeg_walk_end end;
        std::uint64_t position;
        // Rows written with {true} set the first option field, which lets the walk step over bytes
        // that are not markers, as the two "stray bytes" rows show.
        formats::jpeg_walk_options options = {};
    } rows[] = {
        {"a plain stream",
         joined({{0xFF, 0xD8}, app1, {0xFF, 0xD9}}),
         {"D8@0+0", "E1@2+3", "D9@9+0"},
         jpeg_walk_end::end_of_image,
         11},
        {"bytes after the end of image",
         joined({{0xFF, 0xD8}, {0xFF, 0xD9}, {0, 0, 0}}),
         {"D8@0+0", "D9@2+0"},
         jpeg_walk_end::end_of_image,
         4},
        {"segments up to the end of the bytes",
         joined({{0xFF, 0xD8}, app1}),
         {"D8@0+0", "E1@2+3"},
         jpeg_walk_end::end_of_data,
         9},
        {"fill bytes and lone markers",
         joined({{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0x01}, app1}),
         {"D8@0+0", "D0@4+0", "01@6+0", "E1@8+3"},
         jpeg_walk_end::end_of_data,
         15},
        {"a length below 2",
         joined({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, app1}),
         {"D8@0+0"},
         jpeg_walk_end::bad_length,
         2},
        {"a length of 0",
         joined({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00}}),
         {"D8@0+0"},
         jpeg_walk_end::bad_length,
         2},
        {"a segment past the end",
         joined({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 1, 2}}),
         {"D8@0+0", "E1@2+14 cut"},
         jpeg_walk_end::truncated,
         20},
        {"a length past the end",
         joined({{0xFF, 0xD8, 0xFF, 0xE1, 0x00}}),
         {"D8@0+0"},
         jpeg_walk_end::truncated,
         2},
        {"one byte left", joined({{0xFF, 0xD8, 0xFF}}), {"D8@0+0"}, jpeg_walk_end::truncated, 2},
        {"no marker where one should stand",
         joined({{0xFF, 0xD8}, app1, {0x12, 0x34}}),
         {"D8@0+0", "E1@2+3"},
         jpeg_walk_end::invalid_marker,
         9},
        {"FF 00 is no marker",
         joined({{0xFF, 0xD8, 0xFF, 0x00}}),
         {"D8@0+0"},
         jpeg_walk_end::invalid_marker,
         2},
        {"stray bytes stepped over",
         joined({{0xFF, 0xD8, 0x12, 0xFF, 0x00, 0x34}, app1}),
         {"D8@0+0", "E1@6+3"},
         jpeg_walk_end::end_of_data,
         13,
         {true}},
        {"stray bytes up to the end",
         joined({{0xFF, 0xD8, 0x12, 0x34}}),
         {"D8@0+0"},
         jpeg_walk_end::truncated,
         4,
         {true}},
        {"scan data with stuffed bytes and restarts",
         joined({{0xFF, 0xD8},
                 segment(0xDA, {1, 2}),
                 {1, 0xFF, 0, 2, 0xFF, 0xD3, 0xFF},
                 app1,
                 {0xFF, 0xD9}}),
         {"D8@0+0", "DA@2+2", "E1@15+3", "D9@22+0"},
         jpeg_walk_end::end_of_image,
         24},
        {"scan data up to the end",
         joined({{0xFF, 0xD8}, segment(0xDA, {1, 2}), {1, 2, 3}}),
         {"D8@0+0", "DA@2+2"},
         jpeg_walk_end::end_of_data,
         11},
        {"an empty stream", {}, {}, jpeg_walk_end::end_of_data, 0},
    };
    // Each row is walked on its own. SCOPED_TRACE names the row when a check fails.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto got = walk(r.bytes, r.options);
        EXPECT_EQ(got.segments, r.segments);
        EXPECT_EQ(got.end, r.end);
        EXPECT_EQ(got.position, r.position);
    }
}

// A temporary file holding the bytes, read from its start.
struct file_of {
    // tmpfile's stream is closed by fclose when the object goes away. Rewinding after the write
    // makes the reads begin at byte 0.
    explicit file_of(const byte_vector& bytes) : file(std::tmpfile(), &std::fclose) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
        std::rewind(file.get());
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file;
};

// read_jpeg_head must return at least the given leading bytes of the file, the same as the file,
// and no error. It reads further than the first read when segments run past it, but stops soon
// after image data begins.
TEST(JpegHead, ReadsWholeSegmentsUpToTheImageData) {
    const byte_vector big(65000, 7);
    // Six APP1 segments with 65000-byte payloads, 65004 bytes each, so 390024 bytes in all.
    byte_vector many;  // enough segments to pass the first read several times over
    for (int i = 0; i < 6; ++i) test::append(many, segment(0xE1, big));
    const byte_vector scan =
        joined({segment(0xDA, {1, 2}), byte_vector(300000, 0x11), {0xFF, 0xD9}});
    struct row {
        const char* name;
        byte_vector bytes;
        // The least size the head may have. For "a file that ends in a segment" this is the whole
        // file. For "no JPEG at all" it is the size of the first read.
        std::size_t at_least;  // the head holds these bytes whole
    } rows[] = {
        {"a small head", joined({{0xFF, 0xD8}, segment(0xE1, {1, 2}), scan}), 12},
        {"a head of many segments", joined({{0xFF, 0xD8}, many, scan}), 2 + many.size() + 6},
        {"a file that ends in a segment", joined({{0xFF, 0xD8}, many, {0xFF, 0xE1, 0xFF}}),
         2 + many.size() + 3},
        {"no JPEG at all", byte_vector(200000, 0x42), formats::jpeg_head_first_read},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // There are two files with the same bytes because each read moves its own file's position.
        // One is read as a stream, the other through its descriptor.
        file_of f(r.bytes), g(r.bytes);
        // From a stream, and from a bare descriptor alike.
        for (auto head : {formats::read_jpeg_head(f.file.get()),
                          formats::read_jpeg_head(::fileno(g.file.get()))}) {
            EXPECT_FALSE(head.read_failed);
            ASSERT_GE(head.bytes.size(), r.at_least);
            EXPECT_TRUE(std::equal(head.bytes.begin(), head.bytes.end(), r.bytes.begin()));
            // Even the largest head must end within 65536 bytes past the largest row's SOS
            // segment, so most of the 300000 bytes of scan data stay unread.
            EXPECT_LT(head.bytes.size(), 2 + many.size() + 6 + 65536);  // little scan data
        }
    }
    // A limit on the bytes read.
    file_of f(joined({{0xFF, 0xD8}, many, scan})), g(joined({{0xFF, 0xD8}, many, scan}));
    // A limit of 100000 cuts the head to exactly that many bytes, although the segments go on past
    // it.
    EXPECT_EQ(formats::read_jpeg_head(f.file.get(), 100000).bytes.size(), 100000u);
    EXPECT_EQ(formats::read_jpeg_head(::fileno(g.file.get()), 100000).bytes.size(), 100000u);
    // A descriptor that cannot be read is a failed read.
    EXPECT_TRUE(formats::read_jpeg_head(-1).read_failed);
}

}  // namespace
