// The byte block: bytes kept and zeros added by every resize, small and past the size at which
// it moves into pages of its own, a vector taken over and given back without a copy.
#include "foundation/byte_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/varied_bytes.h"

namespace osb {
namespace {

constexpr std::size_t big = byte_block::mapped_from;

// Whether the block holds `kept` bytes of `pattern` followed by zeros up to its size.
::testing::AssertionResult holds(const byte_block& b, const std::string& pattern, std::size_t kept) {
    if (kept > b.size()) return ::testing::AssertionFailure() << "size " << b.size();
    if (kept > 0 && std::memcmp(b.data(), pattern.data(), kept) != 0)
        return ::testing::AssertionFailure() << "the kept bytes changed";
    for (std::size_t i = kept; i < b.size(); ++i)
        if (b.data()[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " not zero";
    return ::testing::AssertionSuccess();
}

TEST(ByteBlock, ResizesKeepTheBytesAndAddZeros) {
    // Each step resizes, checks, then fills the whole block with the pattern again, so a
    // shrink followed by growth shows whether stale bytes come back.
    const std::size_t page = 4096;
    const std::size_t steps[] = {10,        0,           page + 3,  big - 1,  big,
                                 big + 1,   3 * big + 5, big + 7,   big + 100, 2 * big,
                                 page - 1,  5,           4 * big,   0,         big + 1};
    const std::string pattern = test::varied_bytes(5 * big);
    byte_block b;
    std::size_t filled = 0;
    for (const std::size_t n : steps) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(b.resize(n));
        EXPECT_EQ(b.size(), n);
        EXPECT_EQ(b.mapped(), n >= big || (b.mapped() && n > 0));
        EXPECT_TRUE(holds(b, pattern, std::min(filled, n)));
        if (n > 0) std::memcpy(b.data(), pattern.data(), n);
        filled = n;
    }
}

TEST(ByteBlock, AVectorIsTakenOverAndGivenBackWithoutACopy) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{100}, 2 * big}) {
        SCOPED_TRACE(n);
        std::vector<char> bytes(n, 'v');
        const char* where = bytes.data();
        byte_block b(std::move(bytes));
        EXPECT_FALSE(b.mapped());
        EXPECT_EQ(b.size(), n);
        if (n > 0) EXPECT_EQ(b.data(), where);
        ASSERT_TRUE(b.resize(n / 2));  // shrinking stays in the vector
        const std::vector<char> back = b.release_vector();
        EXPECT_EQ(back.size(), n / 2);
        if (n > 0) EXPECT_EQ(back.data(), where);
        EXPECT_EQ(b.size(), 0u);
    }
    // A large vector that must grow moves into pages of its own, once.
    const std::string pattern = test::varied_bytes(2 * big);
    byte_block b(std::vector<char>(pattern.begin(), pattern.end()));
    ASSERT_TRUE(b.resize(3 * big));
    EXPECT_TRUE(b.mapped());
    EXPECT_TRUE(holds(b, pattern, pattern.size()));
    const std::vector<char> copy = b.release_vector();
    EXPECT_EQ(copy.size(), 3 * big);
    EXPECT_EQ(std::memcmp(copy.data(), pattern.data(), pattern.size()), 0);
}

TEST(ByteBlock, MovesHandTheBytesOver) {
    const std::string pattern = test::varied_bytes(big + 10);
    byte_block a;
    ASSERT_TRUE(a.resize(pattern.size()));
    std::memcpy(a.data(), pattern.data(), pattern.size());
    const char* where = a.data();
    byte_block b(std::move(a));
    EXPECT_EQ(b.data(), where);
    EXPECT_EQ(a.size(), 0u);
    byte_block c;
    ASSERT_TRUE(c.resize(5));
    c = std::move(b);
    EXPECT_EQ(c.data(), where);
    EXPECT_TRUE(holds(c, pattern, pattern.size()));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(a.resize(3));  // a moved-from block is an empty one
    EXPECT_TRUE(holds(a, pattern, 0));
}

TEST(ByteBlock, ASizeNoMemoryHoldsIsRefused) {
    byte_block b;
    ASSERT_TRUE(b.resize(10));
    EXPECT_FALSE(b.resize(static_cast<std::size_t>(-1)));
    EXPECT_FALSE(b.resize(static_cast<std::size_t>(-1) / 2));
    EXPECT_EQ(b.size(), 10u);
}

}  // namespace
}  // namespace osb
