// Reading request heads: where a head ends, the path a servlet sees for a target, the headers
// kept as sent, and the announced body length.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/http/request_head.h"

namespace {

// Escapes decode, the query is dropped, dot segments and doubled slashes collapse without climbing
// above the root, and malformed escapes or '+' stay as sent; a target not starting with '/', a
// lone %ff, or an encoded zero byte gives no path.
TEST(RequestHead, TargetsDecodeToThePathAServletSees) {
    struct row {
        std::string target;
        std::optional<std::string> path;
        // True only in the rows with an encoded zero byte.
        bool nul = false;
    } rows[] = {
        {"/hello", "/hello"},
        {"/%68ello", "/hello"},
        {"/hello?name=%41", "/hello"},
        {"/a%2fb", "/a/b"},
        {"/a/./b/../c", "/a/c"},
        {"/%2e%2e/%2E/x", "/x"},
        {"/../../x", "/x"},
        {"/a//b", "/a/b"},
        {"/a/", "/a/"},
        {"/a/..", "/"},
        {"/", "/"},
        {"/a+b%zz%4", "/a+b%zz%4"},
        {"/%e2%82%ac.jpg", "/\xe2\x82\xac.jpg"},
        {"/%ff", std::nullopt},
        {"x/hello", std::nullopt},
        {"*", std::nullopt},
        {"http://host/hello", std::nullopt},
        {"/hello%00.txt", std::nullopt, true},
        {"/%00", std::nullopt, true},
    };
    for (const row& r : rows) {
        // Reset per row, so a row expecting false checks only that decoding left it unraised.
        bool nul = false;
        EXPECT_EQ(decodeTargetPath(r.target, nul), r.path) << r.target;
        EXPECT_EQ(nul, r.nul) << r.target;
    }
}

// The end is the offset just past the blank line: 16 bytes of line plus "\r\n" give 18, bare
// newlines give 16, and empty lines before the request line are skipped, so 4 leading bytes plus
// 18 give 22 while "\r\n\r\n" alone has no end.
TEST(RequestHead, TheHeadEndsAtItsFirstBlankLine) {
    struct row {
        std::string bytes;
        std::size_t end;
    } rows[] = {
        {"GET / HTTP/1.1\r\n\r\nbody", 18},
        {"GET / HTTP/1.1\n\nbody", 16},
        {"GET / HTTP/1.1\r\nA: b\n\r\n", 23},
        {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 22},
        {"GET / HTTP/1.1\r\nA: b\r\n", std::string::npos},
        {"\r\n\r\n", std::string::npos},
        {"", std::string::npos},
    };
    for (const row& r : rows) {
        EXPECT_EQ(findHeadEnd(r.bytes), r.end) << r.bytes;
        // Arriving in two pieces, split anywhere, or a byte at a time: the same end.
        for (std::size_t split = 0; split <= r.bytes.size(); ++split) {
            HeadEndFinder finder;
            const std::size_t first = finder.find(std::string_view(r.bytes).substr(0, split));
            const std::size_t end = first == std::string::npos ? finder.find(r.bytes) : first;
            EXPECT_EQ(end, r.end) << r.bytes << " split at " << split;
        }
        HeadEndFinder finder;
        std::size_t end = std::string::npos;
        // Prefixes one byte longer each call, stopping at the first end found.
        for (std::size_t size = 1; size <= r.bytes.size() && end == std::string::npos; ++size)
            end = finder.find(std::string_view(r.bytes).substr(0, size));
        EXPECT_EQ(end, r.end) << r.bytes << " a byte at a time";
    }
}

TEST(RequestHead, AHeadArrivingAByteAtATimeIsLookedAtInLinearTime) {
    // Many short lines and many empty lines before the request line: a client that sends one
    // byte at a time must not make each arrival look at every byte before it again.
    for (std::string bytes : {"GET / HTTP/1.1\r\n" + std::string(8000, 'X') + std::string(4000, '\n'),
                              [] {
                                  // Four thousand header lines and no blank line, so the head
                                  // never ends.
                                  std::string lines;
                                  for (int i = 0; i < 4000; ++i) lines += "a:\r\n";
                                  return "GET / HTTP/1.1\r\n" + lines;
                              }(),
                              std::string(16000, '\n'), std::string(8000, '\r') + "\n"}) {
        HeadEndFinder finder;
        for (std::size_t size = 1; size <= bytes.size(); ++size)
            finder.find(std::string_view(bytes).substr(0, size));
        // `examined` totals bytes looked at over all calls; looking again at every earlier byte on
        // each arrival would reach about size squared over two, far above four times the size.
        EXPECT_LE(finder.examined(), 4 * bytes.size()) << bytes.size();
    }
}

// Header names keep their case and order, duplicates differing in case both stay, values lose
// surrounding spaces ("  t0k " gives "t0k") or stay empty, and Expect and Content-Length are found
// whatever their case.
TEST(RequestHead, HeadersAreKeptAsSentAndTheLengthIsAPlainNumber) {
    const std::optional<RequestHead> head = parseRequestHead(
        "POST /thumbnail_image?a=1&b HTTP/1.1\r\noauth_token:  t0k \r\nOAUTH_TOKEN: x\r\n"
        "content-length: 12\r\nExpect: 100-Continue\r\nEmpty:\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->record.method, "POST");
    EXPECT_EQ(head->record.path, "/thumbnail_image");
    EXPECT_EQ(head->record.query, "a=1&b");
    EXPECT_EQ(head->record.headers,
              (std::vector<std::pair<std::string, std::string>>{{"oauth_token", "t0k"},
                                                                {"OAUTH_TOKEN", "x"},
                                                                {"content-length", "12"},
                                                                {"Expect", "100-Continue"},
                                                                {"Empty", ""}}));
    EXPECT_EQ(head->contentLength, 12);
    EXPECT_TRUE(head->expectsContinue);

    // A bare '?' gives an empty query; with no Content-Length there is no length and no continue.
    const std::optional<RequestHead> bare = parseRequestHead("GET /hello? HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->record.query, "");
    EXPECT_FALSE(bare->contentLength);
    EXPECT_FALSE(bare->expectsContinue);

    // Spaces around the digits and leading zeros are allowed; a sign, exponent, inner space or a
    // value past the largest long long (19 nines) is refused while 18 nines fits.
    struct row {
        std::string value;
        std::optional<long long> length;  // none: the head is refused
    } rows[] = {{"0", 0},           {" 42 ", 42},   {"007", 7},
                {"999999999999999999", 999999999999999999LL},
                {"", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt},
                {"abc", std::nullopt}, {"1e3", std::nullopt}, {"5 5", std::nullopt},
                {"9999999999999999999", std::nullopt}};
    for (const row& r : rows) {
        const std::optional<RequestHead> parsed =
            parseRequestHead("POST /x HTTP/1.1\r\nContent-Length: " + r.value + "\r\n\r\n");
        // A length that can't be read refuses the whole head, not just the length.
        EXPECT_EQ(parsed.has_value(), r.length.has_value()) << r.value;
        if (parsed && r.length) {
            EXPECT_EQ(parsed->contentLength, *r.length) << r.value;
        }
    }
}

}  // namespace
