/*
 * Checks that psir_block and iptc_block parse byte blocks built by the test helpers, edit them and
 * serialize them back. Each test builds bytes with test::resource or test::iim and parses them
 * into a result that is tested for truth before its members are used. It then changes the block
 * with set, set_text or remove and compares serialize against bytes built the same way. An
 * unedited block must come back byte for byte, and bytes a parser cannot read are carried through
 * after the readable part. A block that is cut or malformed from its start makes parse give
 * nothing.
 */
#include <gtest/gtest.h>

#include "builders.h"
#include "metadata/writer/iptc_block.h"
#include "metadata/writer/psir_block.h"

namespace {

using meta::iptc_block;
using meta::psir_block;
using test::byte_vector;

// Hands a byte_vector to psir_block::set as the bytes_view that set takes.
meta::bytes_view view(const byte_vector& b) {
    return b;
}
// Copies bytes into a string so that results compare against literals and print readably when a
// check fails.
std::string text(meta::bytes_view b) {
    return std::string(b.begin(), b.end());
}

// Parsing and serializing with no edits gives the input back, so the odd three-byte payload, the
// name and the signature passed as the fourth argument all survive, and changed() stays false.
TEST(PsirBlock, ParsesNamesOddSizesAndOtherSignaturesAndRoundTrips) {
    const byte_vector bytes = test::joined({
        test::resource(1005, {1, 2, 3, 4, 5, 6, 7, 8}),
        test::resource(1028, test::bytes_of("abc"), "n"),  // odd size, named
        test::resource(1061, byte_vector(16, 7), "", "MeSa"),
    });
    const auto p = psir_block::parse(bytes);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->find(1028));
    EXPECT_EQ(text(p->find(1028)->data()), "abc");
    EXPECT_EQ(text(p->find(1028)->name), "n");
    EXPECT_FALSE(p->changed());
    EXPECT_EQ(p->serialize(), bytes);
}

// set on an existing id replaces its data where it stands, and set on a new id inserts it between
// the ids around it. remove(1061) drops both copies, so a second remove finds none and returns
// false.
TEST(PsirBlock, SetKeepsOrderAndInsertsByIdAndRemoveDropsEveryCopy) {
    const byte_vector bytes = test::joined({
        test::resource(1061, byte_vector(16, 1)),
        test::resource(1005, {9, 9}),
        test::resource(1061, byte_vector(16, 2)),
        test::resource(2000, {1}),
    });
    auto p = psir_block::parse(bytes);
    ASSERT_TRUE(p);
    p->set(1005, view(test::bytes_of("xyz")));
    p->set(1028, view(test::bytes_of("iim")));  // new: after 1005
    EXPECT_TRUE(p->remove(1061));
    EXPECT_FALSE(p->remove(1061));
    EXPECT_TRUE(p->changed());
    EXPECT_EQ(p->serialize(), test::joined({
                                  test::resource(1005, test::bytes_of("xyz")),
                                  test::resource(1028, test::bytes_of("iim")),
                                  test::resource(2000, {1}),
                              }));
}

// The unreadable tail is written back after all resources even once 1006 is added, so a new
// resource goes in front of it.
TEST(PsirBlock, KeepsUnreadableBytesAfterTheLastResource) {
    byte_vector bytes = test::resource(1005, {1, 2});
    const byte_vector tail = {'J', 'U', 'N', 'K', 0, 1, 2};
    test::append(bytes, tail);
    auto p = psir_block::parse(bytes);
    ASSERT_TRUE(p);
    p->set(1006, view(byte_vector{3}));
    byte_vector expected = test::joined({test::resource(1005, {1, 2}), test::resource(1006, {3})});
    test::append(expected, tail);
    EXPECT_EQ(p->serialize(), expected);

    // The same tail on its own is refused, and so is a resource whose size runs past the end, but
    // an empty block parses.
    EXPECT_FALSE(psir_block::parse(tail));
    byte_vector cut = test::resource(1005, {1, 2, 3, 4});
    cut.resize(cut.size() - 3);  // size runs past the end
    EXPECT_FALSE(psir_block::parse(cut));
    EXPECT_TRUE(psir_block::parse(byte_vector{}));
}

// The second value of 25 is written with four length bytes, and long_text is 40000 bytes, above
// the 32767 that the short IIM length form can hold, so parse must read the extended form. The
// 1:90 dataset makes is_utf8 true.
TEST(IptcBlock, ParsesExtendedLengthsAndRoundTrips) {
    const std::string long_text(40000, 'x');
    const byte_vector bytes = test::joined({
        test::iim(1, 90, "\x1b%G"),
        test::iim(2, 0, std::string("\0\4", 2)),
        test::iim(2, 25, "one"),
        test::iim(2, 25, "two", 4),
        test::iim(2, 120, long_text, 4),
    });
    const auto b = iptc_block::parse(bytes);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->is_utf8());
    EXPECT_EQ(b->values(25), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(b->values(120), std::vector<std::string>{long_text});
    // The serialiser writes the short form where it fits and four length bytes otherwise.
    EXPECT_EQ(b->serialize(), test::joined({
                                  test::iim(1, 90, "\x1b%G"),
                                  test::iim(2, 0, std::string("\0\4", 2)),
                                  test::iim(2, 25, "one"),
                                  test::iim(2, 25, "two"),
                                  test::iim(2, 120, long_text, 4),
                              }));
}

// set_text with an index replaces the value at that index (1 turns b into B), appends when the
// index equals the count (2 adds c), and refuses a larger index (5). Index -1 on a missing dataset
// inserts it in dataset order, so 80 lands between 25 and 120; on dataset 5 it replaces the one
// value there.
TEST(IptcBlock, SetByIndexReplacesAppendsAndRefusesGaps) {
    const byte_vector bytes = test::joined({
        test::iim(2, 0, std::string("\0\4", 2)),
        test::iim(2, 5, "title"),
        test::iim(2, 25, "a"),
        test::iim(2, 25, "b"),
        test::iim(2, 120, "caption"),
    });
    auto b = iptc_block::parse(bytes);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->set_text(25, "B", 1));
    EXPECT_TRUE(b->set_text(25, "c", 2));
    EXPECT_FALSE(b->set_text(25, "gap", 5));
    EXPECT_TRUE(b->set_text(80, "me", -1));  // new: sorted in before 120
    EXPECT_TRUE(b->set_text(5, "new title", -1));
    EXPECT_EQ(b->values(25), (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_EQ(b->serialize(), test::joined({
                                  test::iim(2, 0, std::string("\0\4", 2)),
                                  test::iim(2, 5, "new title"),
                                  test::iim(2, 25, "a"),
                                  test::iim(2, 25, "B"),
                                  test::iim(2, 25, "c"),
                                  test::iim(2, 80, "me"),
                                  test::iim(2, 120, "caption"),
                              }));
    // Index -1 leaves one value.
    EXPECT_TRUE(b->set_text(25, "only", -1));
    EXPECT_EQ(b->values(25), std::vector<std::string>{"only"});
    // remove drops every value of 25 at once. A second remove finds nothing and returns false, and
    // values then gives an empty list.
    EXPECT_TRUE(b->remove(25));
    EXPECT_FALSE(b->remove(25));
    EXPECT_TRUE(b->values(25).empty());
}

// Parsing leaves is_utf8 false although two values are not ASCII. Setting non-ASCII text marks the
// block, and serialize then adds the 1:90 marker first, rewrites the Latin-1 value of 90 as UTF-8
// and leaves the value of 92, already UTF-8, as it is.
TEST(IptcBlock, NonAsciiTextMarksTheBlockUtf8AndConvertsLatin1TextOnly) {
    const byte_vector bytes = test::joined({
        test::iim(2, 90, "M\xfcnchen"),  // Latin-1
        test::iim(2, 92, "K\xc3\xb6ln"),   // UTF-8 without the marking
        test::iim(2, 105, "plain"),
    });
    auto b = iptc_block::parse(bytes);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->is_utf8());
    EXPECT_TRUE(b->set_text(120, "caf\xc3\xa9", -1));
    EXPECT_TRUE(b->is_utf8());
    EXPECT_EQ(b->serialize(), test::joined({
                                  test::iim(1, 90, "\x1b%G"),
                                  test::iim(2, 90, "M\xc3\xbcnchen"),
                                  test::iim(2, 92, "K\xc3\xb6ln"),
                                  test::iim(2, 105, "plain"),
                                  test::iim(2, 120, "caf\xc3\xa9"),
                              }));
}

TEST(IptcBlock, HostileBlocks) {
    // An empty block parses, while each of the three malformed starts below is refused.
    EXPECT_TRUE(iptc_block::parse(byte_vector{}));
    EXPECT_FALSE(iptc_block::parse(byte_vector{0, 0, 0}));
    EXPECT_FALSE(iptc_block::parse(byte_vector{0x1C, 2, 25, 0x80, 0x09, 1}));  // 9 length bytes
    EXPECT_FALSE(iptc_block::parse(byte_vector{0x1C, 2, 25, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A good dataset followed by a cut one: the rest is kept as it is.
    byte_vector bytes = test::iim(2, 25, "k");
    const byte_vector cut = {0x1C, 2, 25, 0x00, 0x40, 'x'};
    test::append(bytes, cut);
    // Only the whole dataset yields a value, and serialize returns the input unchanged, cut
    // dataset included.
    auto b = iptc_block::parse(bytes);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->values(25), std::vector<std::string>{"k"});
    EXPECT_EQ(b->serialize(), bytes);
}

}  // namespace
