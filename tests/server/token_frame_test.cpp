// The MD5 digest, the access token check and the answer frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/protocol/access_token.h"
#include "server/protocol/answer_frame.h"
#include "server/server_settings.h"

namespace osb {
namespace {

TEST(Md5Hex, KnownDigests) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("alice"), "6384e2b2184bcbf58eccf10ca7a6563c");
    EXPECT_EQ(md5_hex("secret"), "5ebe2294ecd0e0f08eab7690d2a6ee69");
    EXPECT_EQ(md5_hex("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
    // Bytes, not characters: a zero byte and UTF-8 count as they are.
    EXPECT_NE(md5_hex(std::string("a\0b", 3)), md5_hex("a"));
    EXPECT_EQ(md5_hex("\xc3\xa9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f");  // md5sum of UTF-8 e-acute
}

TEST(AccessToken, IsTheTwoDigestsJoinedByAColon) {
    EXPECT_EQ(access_token("alice", "secret"),
              "6384e2b2184bcbf58eccf10ca7a6563c:5ebe2294ecd0e0f08eab7690d2a6ee69");
    EXPECT_EQ(access_token("alice", "secret").size(), 65u);
}

TEST(AccessToken, MatchesOnlyTheExactTokenOfANonEmptyLogin) {
    const std::string good = "6384e2b2184bcbf58eccf10ca7a6563c:5ebe2294ecd0e0f08eab7690d2a6ee69";
    const std::string empty_login = access_token("", "");
    struct row {
        const char* user;
        const char* password;
        std::optional<std::string> sent;
        bool expected;
    } rows[] = {
        {"alice", "secret", good, true},
        {"alice", "secret", std::nullopt, false},
        {"alice", "secret", std::string(), false},
        {"alice", "secret", good.substr(0, 64), false},
        {"alice", "secret", good + "0", false},
        {"alice", "secret", "6384E2B2184BCBF58ECCF10CA7A6563C:5EBE2294ECD0E0F08EAB7690D2A6EE69",
         false},
        {"alice", "wrong", good, false},
        {"Alice", "secret", good, false},
        // An empty user name or password never authorizes, not even with its own token.
        {"", "", empty_login, false},
        {"alice", "", access_token("alice", ""), false},
        {"", "secret", access_token("", "secret"), false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(token_matches(r.user, r.password, r.sent), r.expected)
            << r.user << "/" << r.password << " sent " << r.sent.value_or("(none)");
    }
}

TEST(AccessToken, AStoredDigestMatchesLikeThePasswordItCameFrom) {
    const std::string good = access_token("alice", "secret");
    struct row {
        const char* user;
        std::string digest;
        bool expected;
    } rows[] = {
        {"alice", md5_hex("secret"), true},
        {"alice", md5_hex("wrong"), false},
        {"", md5_hex("secret"), false},
        {"alice", md5_hex(""), false},  // the empty password's digest never authorizes
        {"alice", "", false},
        {"alice", "secret", false},  // a password in clear text is not a digest
    };
    for (const auto& r : rows) {
        EXPECT_EQ(token_matches_digest(r.user, r.digest, good), r.expected)
            << r.user << "/" << r.digest;
        server_login login{r.user, "", r.digest};
        EXPECT_EQ(login.complete(),
                  !std::string(r.user).empty() && !r.digest.empty() && r.digest != md5_hex(""))
            << r.digest;
    }
    EXPECT_EQ((server_login{"alice", "secret", ""}.digest()), md5_hex("secret"));
    EXPECT_FALSE((server_login{"alice", "", ""}.complete()));
}

// The whole body as the client reads it: the frame's head, then the answer bytes.
std::string whole_frame(std::string_view sign, std::string_view answer) {
    const framed_answer frame = answer_frame(sign, std::string(answer));
    return frame.head + frame.answer;
}

TEST(AnswerFrame, LengthIsLittleEndianThenSignThenAnswer) {
    std::string frame = whole_frame("0123456789", "files=");
    ASSERT_EQ(frame.size(), 4u + 10u + 6u);
    EXPECT_EQ(frame.substr(0, 4), std::string("\x0a\x00\x00\x00", 4));
    EXPECT_EQ(frame.substr(4), "0123456789files=");

    std::string sign(300, 's');
    std::string long_frame = whole_frame(sign, std::string("\xff\xd8\x00\x01", 4));
    EXPECT_EQ(long_frame.substr(0, 4), std::string("\x2c\x01\x00\x00", 4));
    EXPECT_EQ(long_frame.substr(4, 300), sign);
    EXPECT_EQ(long_frame.substr(304), std::string("\xff\xd8\x00\x01", 4));

    // The answer is moved into the frame, not copied behind the sign.
    std::string jpeg(100000, 'j');
    const char* const bytes = jpeg.data();
    const framed_answer framed = answer_frame("s", std::move(jpeg));
    EXPECT_EQ(framed.head, std::string("\x01\x00\x00\x00s", 5));
    EXPECT_EQ(static_cast<const void*>(framed.answer.data()), bytes);
}

TEST(AnswerFrame, SignStopsAtItsFirstZeroByteAndMustBeUtf8) {
    EXPECT_EQ(whole_frame(std::string("AB\0CD", 5), "x"), std::string("\x02\x00\x00\x00"
                                                                      "ABx",
                                                                      7));
    EXPECT_EQ(whole_frame("\xc3\xa9t\xc3\xa9", "x"),
              std::string("\x05\x00\x00\x00\xc3\xa9t\xc3\xa9x", 10));
    // Not UTF-8: written with the length 0 and no sign bytes.
    EXPECT_EQ(whole_frame("\xff\xfe", "x"), std::string("\x00\x00\x00\x00x", 5));
    EXPECT_EQ(whole_frame("", ""), std::string(4, '\0'));
}

}  // namespace
}  // namespace osb
