#include "formats/entropy_skip.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// The rule, one byte at a time.
std::uint64_t reference(const std::vector<std::uint8_t>& data, std::uint64_t from) {
    if (from >= data.size()) return from;
    for (std::uint64_t p = from; p < data.size(); ++p) {
        if (data[p] != 0xFF) continue;
        if (p + 1 == data.size()) return p;
        const std::uint8_t next = data[p + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            ++p;
            continue;
        }
        return p;
    }
    return data.size();
}

// Scan-like data: plain bytes with stuffed FF 00 and restart codes scattered through it.
std::vector<std::uint8_t> scan_data(std::size_t length, std::mt19937& random) {
    std::vector<std::uint8_t> data;
    std::uniform_int_distribution<int> pick(0, 99), byte(0, 0xFE), restart(0xD0, 0xD7);
    while (data.size() < length) {
        const int kind = pick(random);
        if (kind < 4)
            data.insert(data.end(), {0xFF, 0x00});
        else if (kind < 6)
            data.insert(data.end(), {0xFF, static_cast<std::uint8_t>(restart(random))});
        else
            data.push_back(static_cast<std::uint8_t>(byte(random)));
    }
    data.resize(length);
    return data;
}

// Every search this processor can run, over a buffer of exactly the data's size so that the
// sanitizer sees any read past its end, must give the rule's answer.
void expect_rule(const std::vector<std::uint8_t>& data, std::uint64_t from) {
    auto exact = std::make_unique<std::uint8_t[]>(data.size());
    std::copy(data.begin(), data.end(), exact.get());
    const formats::bytes_view view(exact.get(), data.size());
    const std::uint64_t expected = reference(data, from);
    EXPECT_EQ(formats::skip_entropy_coded(view, from), expected);
    for (auto width :
         {formats::search_width::bytes, formats::search_width::sse2, formats::search_width::avx2}) {
        if (width > formats::widest_search_width()) continue;
        EXPECT_EQ(formats::skip_entropy_coded(view, from, width), expected)
            << "width " << static_cast<int>(width);
    }
}

TEST(EntropySkip, FindsTheEndWhereverItLiesAndReadsNothingPastTheData) {
    // Ends of every kind at every position of data up to 200 bytes long, searched from
    // several starting points: vector steps, their tails and the byte search must agree.
    const std::vector<std::vector<std::uint8_t>> ends = {
        {},            // none: the search runs to the end
        {0xFF, 0xE1},  // a marker
        {0xFF, 0xFF},  // fill before a marker
        {0xFF},        // an FF in the last byte
        {0xFF, 0xD9},  // end of image
    };
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 200; ++length) {
        for (std::size_t e = 0; e < ends.size(); ++e) {
            std::vector<std::uint8_t> data = scan_data(length, random);
            // A cut stuffed pair or restart code would make the end land elsewhere.
            if (!data.empty() && data.back() == 0xFF) data.push_back(0x00);
            data.insert(data.end(), ends[e].begin(), ends[e].end());
            data.resize(data.size() + random() % 70, 0x11);
            for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1},
                                             std::uint64_t{length / 2}, std::uint64_t{length}}) {
                SCOPED_TRACE(testing::Message()
                             << "length " << length << ", end " << e << ", from " << from);
                expect_rule(data, from);
            }
        }
    }
}

TEST(EntropySkip, StartingAtOrPastTheEndGivesTheStart) {
    const std::vector<std::uint8_t> data(100, 0x42);
    expect_rule(data, 100);
    expect_rule(data, 250);
    expect_rule({}, 0);
}

}  // namespace
