#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "metadata/writer/patched_stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes counting(std::size_t n) {
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

bool inside(const meta::bytes_view piece, const bytes& original) {
    return piece.data() >= original.data() && piece.data() < original.data() + original.size();
}

// Every edit the writer makes, done to a patched stream and to a plain copy: the two agree,
// whatever pages the writes fall into, across the cut and in the appended bytes.
TEST(PatchedStream, EditsReadAsTheyWouldOnACopy) {
    const bytes original = counting(3 * 4096 + 123);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        meta::patched_stream stream(original);
        bytes copy = original;
        for (int step = 0; step < 12; ++step) {
            const auto pick = [&](std::uint64_t below) {
                return below == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(
                                            0, below - 1)(random);
            };
            switch (pick(5)) {
                case 0: {  // cut, or lengthen with zeros
                    const std::uint64_t n = pick(copy.size() + 5000);
                    stream.resize(n);
                    copy.resize(n, 0);
                    break;
                }
                case 1: {
                    const bytes more = counting(pick(300));
                    stream.append(more);
                    copy.insert(copy.end(), more.begin(), more.end());
                    break;
                }
                case 2:
                    stream.push_back(0xAB);
                    copy.push_back(0xAB);
                    break;
                case 3: {  // a write anywhere in the stream, across page edges too
                    if (copy.empty()) break;
                    const std::uint64_t at = pick(copy.size());
                    const bytes patch(pick(std::min<std::uint64_t>(copy.size() - at, 9000)),
                                      static_cast<std::uint8_t>(round));
                    stream.write(at, patch);
                    std::copy(patch.begin(), patch.end(), copy.begin() + at);
                    break;
                }
                case 4: {
                    if (copy.empty()) break;
                    const std::uint64_t at = pick(copy.size());
                    const std::uint64_t n = pick(copy.size() - at + 1);
                    stream.fill(at, n, 0);
                    std::fill_n(copy.begin() + at, n, 0);
                    break;
                }
            }
            ASSERT_EQ(stream.size(), copy.size());
        }
        EXPECT_EQ(stream.joined(), copy);
        std::uint64_t total = 0;
        for (const meta::bytes_view piece : stream.pieces()) {
            EXPECT_FALSE(piece.empty());
            total += piece.size();
        }
        EXPECT_EQ(total, copy.size());
    }
}

// The bytes of the stream as read are not copied, except the pages that writes fall into.
TEST(PatchedStream, UnchangedBytesComeFromTheStreamAsRead) {
    const bytes original = counting(100 * 4096);
    meta::patched_stream stream(original);
    const std::uint8_t four[] = {1, 2, 3, 4};
    stream.write(4, four);
    stream.write(50 * 4096 + 10, four);
    stream.append(four);
    const auto pieces = stream.pieces();
    ASSERT_EQ(pieces.size(), 5u);  // page 0, pages 1-49, page 50, the rest, the appended bytes
    EXPECT_FALSE(inside(pieces[0], original));
    EXPECT_TRUE(inside(pieces[1], original));
    EXPECT_EQ(pieces[1].size(), 49u * 4096);
    EXPECT_FALSE(inside(pieces[2], original));
    EXPECT_TRUE(inside(pieces[3], original));
    EXPECT_EQ(pieces[3].size(), 49u * 4096);
    EXPECT_FALSE(inside(pieces[4], original));
    EXPECT_EQ(stream.size(), original.size() + 4);
}

}  // namespace
