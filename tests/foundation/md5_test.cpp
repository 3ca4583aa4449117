/*
 * Checks the hex and raw MD5 digests against fixed input and digest pairs, from the empty string
 * up to an 80-character input that spans more than one 64-byte block.
 */
#include "foundation/md5.h"

#include <gtest/gtest.h>

namespace {

// The test suite of RFC 1321.
TEST(Md5, RfcTestSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(osb::md5_hex(in), out) << in;
    // The raw digest's first and last bytes equal the first and last hex pairs of the "abc" row,
    // which shows md5_hex writes the bytes in order.
    const auto d = osb::md5(std::string_view("abc"));
    EXPECT_EQ(d[0], 0x90);
    EXPECT_EQ(d[15], 0x72);
}

}  // namespace
