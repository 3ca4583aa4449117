// Test bytes that take every value, zeros included, and differ from block to block, so a lost,
// doubled or misplaced block shows in a comparison or a digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace osb::test {

inline std::string varied_bytes(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u;  // xorshift32
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

}  // namespace osb::test
