/*
 * Tests the CR2 bit writer, bit reader and 16-bit byte swap. The writer packs values most
 * significant bit first and puts a 00 byte after every FF. It pads the last byte with ones,
 * appends the FF D9 marker, and adds one zero byte when the total would be odd. The reader removes
 * the stuffing and returns the requested bits left-aligned in 16 bits. Past the data it gives
 * ones, and it sets overrun(), at_end() or failed() as it goes. A round trip of generated data
 * ties the two together.
 */
#include "imaging/cr2/cr2_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log_recorder.h"
#include "foundation/mem_stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::cr2::raw_bits_reader;
using pix::cr2::raw_bits_writer;

// (value, bit count) pairs written, in order.
using bit_list = std::vector<std::pair<std::uint32_t, int>>;

// Writes every pair through a fresh writer, expecting each put to succeed, then finishes and
// copies out the stream. When total is given it receives finish()'s result, which the first test
// compares with the byte count.
bytes write_bits(const bit_list& list, std::size_t capacity, std::uint64_t* total = nullptr) {
    osb::mem_stream out;
    out.open();
    raw_bits_writer w(out, capacity);
    for (const auto& [value, n] : list) EXPECT_TRUE(w.put(value, n));
    const std::uint64_t written = w.finish();
    if (total) *total = written;
    const auto c = out.contents();
    return {c.begin(), c.end()};
}

TEST(RawBitsWriter, StuffsPadsAndEndsTheData) {
    struct writer_case {
        const char* name;
        bit_list bits;
        bytes expected;
    };
    // Worked case "bits across bytes": 101 followed by the low 13 bits of 0x1F0F, 1111100001111,
    // gives 1011 1111 0000 1111, that is BF 0F. In "padding with ones", a single 0 bit and seven
    // padding ones give 7F; the marker brings the length to three, so a 00 byte follows.
    const writer_case cases[] = {
        {"nothing", {}, {0xFF, 0xD9}},
        {"two whole bytes", {{0xAB, 8}, {0xCD, 8}}, {0xAB, 0xCD, 0xFF, 0xD9}},
        {"odd count gets a zero byte", {{0x12, 8}}, {0x12, 0xFF, 0xD9, 0x00}},
        {"FF is stuffed", {{0xFF, 8}}, {0xFF, 0x00, 0xFF, 0xD9}},
        {"padding with ones makes FF", {{1, 1}}, {0xFF, 0x00, 0xFF, 0xD9}},
        {"padding with ones", {{0, 1}}, {0x7F, 0xFF, 0xD9, 0x00}},
        {"bits across bytes", {{0x5, 3}, {0x1F0F, 13}}, {0xBF, 0x0F, 0xFF, 0xD9}},
        {"only the low bits", {{0xFFFFFF01, 8}, {0xFFFFFFFE, 4}}, {0x01, 0xEF, 0xFF, 0xD9}},
        {"32 bits at once", {{0x01FF02FF, 32}}, {0x01, 0xFF, 0x00, 0x02, 0xFF, 0x00, 0xFF, 0xD9}},
        {"zero bits write nothing", {{0xFF, 0}, {0x34, 8}}, {0x34, 0xFF, 0xD9, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capacities of two and three bytes make the writer flush many times, so the output must
        // not depend on where the flushes fall. The 64 KiB capacity holds everything at once.
        for (const std::size_t capacity : {2, 3, 64 * 1024}) {
            std::uint64_t total = 0;
            EXPECT_EQ(write_bits(c.bits, capacity, &total), c.expected) << capacity;
            // finish() counts every byte written, stuffing, marker and even-length padding
            // included.
            EXPECT_EQ(total, c.expected.size());
        }
    }
}

// Counts outside 0 to 32 are refused. Once finish() has run, put fails and a second finish() gives
// 0, so the stream keeps its four bytes 3C FF D9 00.
TEST(RawBitsWriter, RefusesBadCountsAndWritesAfterTheEnd) {
    osb::mem_stream out;
    out.open();
    raw_bits_writer w(out);
    EXPECT_FALSE(w.put(1, -1));
    EXPECT_FALSE(w.put(1, 33));
    EXPECT_TRUE(w.put(0x3C, 8));
    EXPECT_EQ(w.finish(), 4u);
    EXPECT_FALSE(w.put(1, 8));
    EXPECT_EQ(w.finish(), 0u);
    EXPECT_EQ(out.contents().size(), 4u);
}

TEST(RawBitsWriter, AWriteErrorGivesZero) {
    std::vector<char> room(4);
    osb::mem_stream out;
    out.open_buffer(std::span<char>(room), 0, 4);  // not growable: 4 bytes and no more
    osb::recording_log log;
    raw_bits_writer w(out, 2);
    // The writes fail once the four bytes are full: the log and failed() tell.
    for (int i = 0; i < 8; ++i) (void)w.put(0x11, 8);
    EXPECT_TRUE(log.contains("can't write RAW bits"));
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.put(0x11, 8));
    EXPECT_EQ(w.finish(), 0u);
}

// Each result is left-aligned in 16 bits. For example, the first four bits of AB come back as
// A000. In "end of image gives ones" the 16-bit read after the marker gives FFFF and sets overrun.
// In "unexpected marker" the final 8-bit read gives 0, not 42, because the FF C4 that follows
// makes the reader fail.
TEST(RawBitsReader, ReadsStuffedDataThenOnes) {
    struct reader_case {
        const char* name;
        bytes data;
        std::vector<int> counts;                // bits asked for, in order
        std::vector<std::uint16_t> expected;    // the results
        bool ended, overrun, failed;
    };
    const reader_case cases[] = {
        {"plain bytes", {0xAB, 0xCD}, {4, 4, 8}, {0xA000, 0xB000, 0xCD00}, true, false, false},
        {"stuffed FF", {0xFF, 0x00, 0x12}, {8, 8}, {0xFF00, 0x1200}, true, false, false},
        {"end of image gives ones", {0x80, 0xFF, 0xD9, 0x00}, {1, 7, 16},
         {0x8000, 0x0000, 0xFFFF}, true, true, false},
        {"buffer end gives ones", {0x00}, {8, 3}, {0x0000, 0xE000}, true, true, false},
        {"empty", {}, {0, 5}, {0, 0xF800}, true, true, false},
        {"FF cut off at the end", {0x55, 0xFF}, {8, 8}, {0x5500, 0xFF00}, true, true, false},
        {"sixteen at once", {0x12, 0x34, 0x56}, {16, 8}, {0x1234, 0x5600}, true, false, false},
        {"unexpected marker", {0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0xFF, 0xC4, 0x01}, {16, 16, 16, 16, 8},
         {0, 0, 0, 0, 0}, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        osb::recording_log log;
        raw_bits_reader r(c.data);
        ASSERT_EQ(c.counts.size(), c.expected.size());
        for (std::size_t i = 0; i < c.counts.size(); ++i)
            EXPECT_EQ(r.bits(c.counts[i]), c.expected[i]) << i;
        EXPECT_EQ(r.at_end(), c.ended);
        EXPECT_EQ(r.overrun(), c.overrun);
        EXPECT_EQ(r.failed(), c.failed);
    }
}

// A marker found in the bytes read ahead at start makes start() return false. From then on bits()
// and peek() give 0.
TEST(RawBitsReader, AMarkerAmongTheFirstBytesFailsTheStart) {
    const bytes data{0x12, 0xFF, 0xC0, 0x00};
    osb::recording_log log;
    raw_bits_reader r;
    EXPECT_FALSE(r.start(data));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.bits(4), 0);
    EXPECT_EQ(r.peek(), 0);
}

TEST(RawBitsReader, PositionAndAvailableBits) {
    bytes data(40, 0x5A);
    data.push_back(0xFF);
    data.push_back(0xD9);
    raw_bits_reader r(data);
    // Right after construction 16 bits are available and eight bytes (64 bits) have been taken
    // into the read-ahead, which is why position() is already 8.
    EXPECT_EQ(r.available(), 16);
    EXPECT_EQ(r.peek(), 0x5A5A);
    EXPECT_EQ(r.position(), 8u);  // 64 bits read ahead
    for (int i = 0; i < 39; ++i) r.skip(8);
    EXPECT_EQ(r.available(), 8);
    // With the marker reached, only the last byte's 8 bits remain. Consuming them leaves 0 without
    // overrun, and one bit more sets it.
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(r.position(), 40u);  // at the end-of-image marker
    r.skip(8);
    EXPECT_EQ(r.available(), 0);
    EXPECT_FALSE(r.overrun());
    r.skip(1);
    EXPECT_TRUE(r.overrun());
}

TEST(RawBits, RoundTripOfGeneratedData) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        bit_list list;
        for (int i = 0; i < 5000; ++i) {
            // Counts run from 0 to 16, the widest a single bits() call returns. The writer
            // capacity 1 + 7 × seed gives 8, 15, 22 and 29 bytes.
            const int n = static_cast<int>(random() % 17);
            // Runs of ones (FF bytes to stuff) as often as anything else.
            const std::uint32_t value = random() % 3 == 0 ? 0xFFFF : random();
            list.push_back({value, n});
        }
        const bytes data = write_bits(list, 1 + seed * 7);
        ASSERT_GE(data.size(), 2u);
        EXPECT_EQ(data.size() % 2, 0u);
        // FF is always followed by 00 but at the end-of-image marker.
        const std::size_t end = data.size() - (data[data.size() - 1] == 0 ? 3 : 2);
        EXPECT_EQ(data[end], 0xFF);
        EXPECT_EQ(data[end + 1], 0xD9);
        for (std::size_t i = 0; i < end; ++i)
            if (data[i] == 0xFF) {
                ASSERT_EQ(data[i + 1], 0x00) << i;
            }

        raw_bits_reader r(data);
        for (const auto& [value, n] : list) {
            const std::uint16_t got = r.bits(n);
            // For example, n = 3 with value FFFF gives 111 shifted left by 13, that is E000.
            const std::uint32_t expected = n == 0 ? 0 : (value & ((1u << n) - 1)) << (16 - n);
            ASSERT_EQ(got, expected);
        }
        EXPECT_FALSE(r.overrun());
        EXPECT_FALSE(r.failed());
        // Then the padding and the endless ones after the end.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(r.bits(16), 0xFFFF);
        EXPECT_TRUE(r.at_end());
    }
}

TEST(SwapBytes16, Table) {
    std::vector<std::uint16_t> v{0x0000, 0x1234, 0xFF00, 0xABCD, 0xFFFF};
    // Swaps in place. The one-element subspan swaps back only v[1], and an empty span must be
    // accepted without effect.
    pix::cr2::swap_bytes16(v);
    EXPECT_EQ(v, (std::vector<std::uint16_t>{0x0000, 0x3412, 0x00FF, 0xCDAB, 0xFFFF}));
    pix::cr2::swap_bytes16(std::span<std::uint16_t>(v).subspan(1, 1));
    EXPECT_EQ(v[1], 0x1234);
    pix::cr2::swap_bytes16({});
}

}  // namespace
