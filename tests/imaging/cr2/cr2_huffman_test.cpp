/*
 * Tests the Huffman table code. MakeCoderTables gives each symbol of a DHT table its canonical
 * code and length. MakeHuffmannDecoderTable gives 65536-entry lookups indexed by the next 16 bits,
 * optionally splitting each symbol into low and high nibbles. Both refuse counts that overflow the
 * code space. read_dht_table parses one table from a segment and leaves the rest. A round trip of
 * generated tables and data runs the coder, bit writer, bit reader and decoder together.
 */
#include "imaging/cr2/cr2_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "foundation/log_recorder.h"
#include "foundation/mem_stream.h"
#include "imaging/cr2/cr2_bits.h"
#include "imaging/lossless_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::cr2::dht_table;

// Without symbols given, the table gets 0, 1, 2 and so on, one for each code its counts name.
dht_table table_of(std::array<std::uint8_t, 16> counts, std::vector<std::uint8_t> symbols = {}) {
    dht_table t;
    t.counts = counts;
    if (symbols.empty()) {
        const int total = std::accumulate(counts.begin(), counts.end(), 0);
        for (int s = 0; s < total; ++s) symbols.push_back(static_cast<std::uint8_t>(s));
    }
    t.symbols = symbols;
    return t;
}

// The luminance DC table of the JPEG standard and the codes it lists for it.
TEST(MakeCoderTables, TheStandardsLuminanceDcCodes) {
    const dht_table t = table_of({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    const auto coder = pix::cr2::MakeCoderTables(t);
    ASSERT_TRUE(coder);
    const std::pair<std::uint16_t, int> listed[12] = {
        {0b00, 2},     {0b010, 3},     {0b011, 3},      {0b100, 3},
        {0b101, 3},    {0b110, 3},     {0b1110, 4},     {0b11110, 5},
        {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}, {0b111111110, 9}};
    // Canonical codes count up within a length and shift left when moving to the next length. The
    // one 2-bit code is 00, so the 3-bit codes start at (00 + 1) << 1 = 010 and run to 110, and
    // the 4-bit code is 1110.
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(coder->code[s], listed[s].first) << s;
        EXPECT_EQ(coder->length[s], listed[s].second) << s;
    }
    // Symbols the table does not name get length 0.
    for (int s = 12; s < 256; ++s) EXPECT_EQ(coder->length[s], 0) << s;
}

TEST(MakeHuffmannDecoderTable, LooksUpEveryValueOfTheNext16Bits) {
    const dht_table t = table_of({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                 {0x00, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9,
                                  0xBA, 0xCB});
    const auto decoder = pix::cr2::MakeHuffmannDecoderTable(t);
    const auto split = pix::cr2::MakeHuffmannDecoderTable(t, true);
    ASSERT_TRUE(decoder && split);
    ASSERT_EQ(decoder->length.size(), 65536u);
    EXPECT_TRUE(decoder->high_nibble.empty());
    ASSERT_EQ(split->high_nibble.size(), 65536u);
    struct lookup { std::uint16_t bits; int length; std::uint8_t symbol; };
    // Each 16-bit index takes the code that prefixes it. 3FFF starts 00, giving symbol 00. DFFF
    // starts 110, the sixth code, giving 65. FF7F starts 111111110, giving CB. FF80 and FFFF start
    // with nine ones, which prefix no code, so they give length 0 and symbol 0.
    const lookup cases[] = {
        {0x0000, 2, 0x00}, {0x3FFF, 2, 0x00}, {0x4000, 3, 0x21}, {0xDFFF, 3, 0x65},
        {0xE000, 4, 0x76}, {0xFF7F, 9, 0xCB}, {0xFF80, 0, 0x00}, {0xFFFF, 0, 0x00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoder->length[c.bits], c.length) << c.bits;
        EXPECT_EQ(decoder->symbol[c.bits], c.symbol) << c.bits;
        EXPECT_EQ(split->length[c.bits], c.length) << c.bits;
        // The split form keeps the low nibble in symbol and the high nibble in high_nibble, while
        // the plain form leaves high_nibble empty.
        EXPECT_EQ(split->symbol[c.bits], c.symbol & 0x0F) << c.bits;
        EXPECT_EQ(split->high_nibble[c.bits], c.symbol >> 4) << c.bits;
    }
}

TEST(Huffman, HostileTables) {
    struct table_case {
        const char* name;
        std::array<std::uint8_t, 16> counts;
        std::size_t symbols;  // how many symbols stand after the counts
        bool overflow;
    };
    // A table overflows when its lengths claim more than the whole code space: three 1-bit codes
    // claim 3/2 and seventeen 4-bit codes claim 17/16. One code of each length 1 to 15 leaves room
    // for two 16-bit codes, so a third overflows. Only overflowing tables log "HufTab overflow,
    // aborting".
    const table_case cases[] = {
        {"three one-bit codes", {3}, 3, true},
        {"two one-bit codes fill the space", {2}, 2, false},
        {"17 codes of 4 bits", {0, 0, 0, 17}, 17, true},
        {"255 codes of 16 bits",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, 255, false},
        {"the space of 16 bits overflowed late",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, 18, true},
        {"no codes at all", {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dht_table t = table_of(c.counts);
        ASSERT_EQ(t.symbols.size(), c.symbols);
        osb::recording_log log;
        EXPECT_EQ(pix::cr2::MakeCoderTables(t).has_value(), !c.overflow);
        EXPECT_EQ(pix::cr2::MakeHuffmannDecoderTable(t).has_value(), !c.overflow);
        EXPECT_EQ(log.contains("HufTab overflow, aborting"), c.overflow);
    }
    // A table holding fewer symbols than its counts name (built in memory, never read so).
    osb::recording_log log;
    // The counts name three codes but only one symbol stands after them, and both builders refuse
    // it.
    dht_table short_of_symbols = table_of({0, 3});
    short_of_symbols.symbols.resize(1);
    EXPECT_FALSE(pix::cr2::MakeCoderTables(short_of_symbols));
    EXPECT_FALSE(pix::cr2::MakeHuffmannDecoderTable(short_of_symbols));
}

TEST(ReadDhtTable, SegmentsCutShortOrOutOfRange) {
    const bytes good = pix::test::dht_body(pix::test::difference_table());
    struct segment_case {
        const char* name;
        bytes segment;
        bool read;
        std::size_t left;
    };
    bytes two = good;
    two.insert(two.end(), good.begin(), good.end());
    // The first byte holds class and id, then 16 count bytes follow. Counts of 2 and 255 in the
    // last two length slots name 257 symbols, and the bytes after the counts supply all of them.
    bytes too_many(17, 0);
    too_many[16] = 255;
    too_many[15] = 2;  // 257 symbols
    too_many.resize(17 + 257);
    const segment_case cases[] = {
        {"one table", good, true, 0},
        {"two tables", two, true, good.size()},
        {"empty", {}, false, 0},
        {"counts cut short", bytes(good.begin(), good.begin() + 10), false, 0},
        {"symbols cut short", bytes(good.begin(), good.end() - 1), false, 0},
        {"class 2", [&] { bytes b = good; b[0] = 0x20; return b; }(), false, 0},
        {"id 4", [&] { bytes b = good; b[0] = 0x04; return b; }(), false, 0},
        {"more than 256 symbols", too_many, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // read_dht_table moves rest past the one table it consumed, so after the first of two
        // tables exactly one table's bytes are left.
        std::span<const std::uint8_t> rest = c.segment;
        const auto t = pix::cr2::read_dht_table(rest);
        ASSERT_EQ(t.has_value(), c.read);
        if (!t) continue;
        EXPECT_EQ(rest.size(), c.left);
        EXPECT_EQ(t->symbols.size(), 17u);
    }
}

// Random code lengths (a canonical table of n symbols in a random order) and random symbols
// coded with the encoder tables through the bit writer, decoded through the bit reader and the
// lookup tables.
TEST(Huffman, RoundTripOfGeneratedTablesAndData) {
    for (const std::uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Lengths from a random binary tree kept within 16 levels: split leaves at random.
        std::vector<int> leaves{1, 1};
        const std::size_t wanted = 2 + random() % 250;
        while (leaves.size() < wanted) {
            const std::size_t i = random() % leaves.size();
            if (leaves[i] >= 16) continue;
            ++leaves[i];
            leaves.push_back(leaves[i]);
        }
        dht_table t;
        for (const int length : leaves) ++t.counts[static_cast<std::size_t>(length - 1)];
        std::vector<std::uint8_t> order(256);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        // The shuffle makes the symbols distinct byte values in a random order.
        t.symbols.assign(order.begin(), order.begin() + static_cast<long>(leaves.size()));
        const auto coder = pix::cr2::MakeCoderTables(t);
        // Even seeds test the split decoder and odd seeds the plain one.
        const auto decoder = pix::cr2::MakeHuffmannDecoderTable(t, seed % 2 == 0);
        ASSERT_TRUE(coder && decoder);

        std::vector<std::uint8_t> message(20000);
        for (auto& m : message) m = t.symbols[random() % t.symbols.size()];
        osb::mem_stream out;
        out.open();
        pix::cr2::raw_bits_writer w(out, 4096);
        for (const std::uint8_t m : message) ASSERT_TRUE(w.put(coder->code[m], coder->length[m]));
        ASSERT_GT(w.finish(), 0u);
        const auto c = out.contents();
        const bytes data(c.begin(), c.end());

        pix::cr2::raw_bits_reader r(data);
        for (const std::uint8_t m : message) {
            // Peeks the next 16 bits, looks up the code length and symbol, joining the nibbles in
            // the split form, then consumes only that length.
            const std::uint16_t ahead = r.peek();
            const int length = decoder->length[ahead];
            ASSERT_EQ(length, coder->length[m]);
            const int symbol = decoder->high_nibble.empty()
                                   ? decoder->symbol[ahead]
                                   : decoder->high_nibble[ahead] << 4 | decoder->symbol[ahead];
            ASSERT_EQ(symbol, m);
            r.skip(length);
        }
        EXPECT_FALSE(r.overrun());
    }
}

}  // namespace
