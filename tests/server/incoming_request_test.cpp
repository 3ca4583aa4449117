// A request as its bytes arrive on the connection loop: the head up to its blank line, the
// body up to its announced length (the bytes that came, a refusal above the limit the head is
// allowed, whatever way the bytes are split), the interim "100 Continue" asked for, and memory
// that grows with the bytes received rather than with the length announced.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/http/incoming_request.h"

namespace osb::test {
namespace {

constexpr long long limit = 4LL << 20;

IncomingRequest make_request(long long most = limit) {
    return IncomingRequest(16384, [most](const RequestHead&) { return most; });
}

// Adds the bytes as a reader would, never more than wanted; returns what did not fit.
std::string add_all(IncomingRequest& request, std::string bytes, std::size_t piece = 1 << 16) {
    while (!bytes.empty() && request.wanted() > 0) {
        const std::size_t n = std::min({bytes.size(), piece, request.wanted()});
        // Whether the head ended with them: the callers look for themselves.
        (void)request.add(std::string_view(bytes).substr(0, n));
        bytes.erase(0, n);
    }
    return bytes;
}

std::string head_with(const std::optional<long long>& announced, bool expects = false) {
    std::string head = "POST /hello HTTP/1.1\r\n";
    if (announced) head += "Content-Length: " + std::to_string(*announced) + "\r\n";
    if (expects) head += "Expect: 100-continue\r\n";
    return head + "\r\n";
}

TEST(IncomingRequest, TheBytesThatCameUpToTheAnnouncedLength) {
    struct row {
        std::optional<long long> announced;
        std::string sent;
        RequestBody::State state;
        std::string body;
        bool whole;
    } rows[] = {
        {std::nullopt, "ignored", RequestBody::State::absent, "", true},
        {0, "ignored", RequestBody::State::received, "", true},
        {5, "abcdefg", RequestBody::State::received, "abcde", true},
        {10, "abc", RequestBody::State::received, "abc", false},  // then the client stopped
        {limit, "x", RequestBody::State::received, "x", false},
        {limit + 1, "x", RequestBody::State::refused, "", true},
    };
    for (const row& r : rows) {
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1) << 16}) {
            IncomingRequest request = make_request();
            add_all(request, head_with(r.announced) + r.sent, piece);
            EXPECT_TRUE(request.headArrived());
            EXPECT_EQ(request.whole(), r.whole) << r.sent << " " << piece;
            const ArrivedRequest arrived = request.take();
            ASSERT_TRUE(arrived.parsed);
            EXPECT_EQ(arrived.body.state, r.state) << r.sent << " " << piece;
            EXPECT_EQ(arrived.body.bytes, r.body) << r.sent << " " << piece;
        }
    }
}

TEST(IncomingRequest, TheLimitComesFromTheHead) {
    // A head the server allows less (no valid token) is refused above it, unread.
    IncomingRequest request = make_request(4096);
    add_all(request, head_with(4097) + "tail");
    EXPECT_TRUE(request.whole());
    EXPECT_EQ(request.wanted(), 0u);
    const ArrivedRequest refused = request.take();
    EXPECT_EQ(refused.body.state, RequestBody::State::refused);
    EXPECT_EQ(refused.after, "tail");  // never read as a body
    IncomingRequest allowed = make_request(4096);
    add_all(allowed, head_with(4096) + std::string(4096, 'b'));
    EXPECT_TRUE(allowed.whole());
    EXPECT_EQ(allowed.take().body.bytes.size(), 4096u);
}

TEST(IncomingRequest, ABodyThatWaitsIsNeitherTakenNorToldUntilAllowed) {
    struct row {
        long long most;
        RequestBody::State state;
        std::string body;
        std::string after;
        bool continues;
    } rows[] = {
        {4096, RequestBody::State::received, "body", "", true},
        {3, RequestBody::State::refused, "", "body", false},
    };
    for (const row& r : rows) {
        IncomingRequest request(16384);
        add_all(request, head_with(4, true) + "body");
        EXPECT_TRUE(request.bodyWaits());
        EXPECT_FALSE(request.whole());
        EXPECT_EQ(request.wanted(), 0u);
        EXPECT_FALSE(request.wantsContinue());
        EXPECT_EQ(request.announced(), 0);
        request.allowBody(r.most);
        EXPECT_FALSE(request.bodyWaits());
        EXPECT_TRUE(request.whole()) << r.most;
        EXPECT_EQ(request.wantsContinue(), r.continues) << r.most;
        const ArrivedRequest arrived = request.take();
        EXPECT_EQ(arrived.body.state, r.state) << r.most;
        EXPECT_EQ(arrived.body.bytes, r.body) << r.most;
        EXPECT_EQ(arrived.after, r.after) << r.most;
    }
    // Nothing to wait for without a body, or with a head that cannot be read.
    for (const std::string& head : {head_with(std::nullopt), std::string("GET x\r\n\r\n")}) {
        IncomingRequest request(16384);
        add_all(request, head);
        EXPECT_FALSE(request.bodyWaits()) << head;
        EXPECT_TRUE(request.whole()) << head;
    }
}

TEST(IncomingRequest, ALongLengthAnnouncedAndNotSentTakesNoMemory) {
    IncomingRequest request = make_request();
    add_all(request, head_with(limit) + "datasign=s");
    EXPECT_FALSE(request.whole());
    EXPECT_EQ(request.wanted(), static_cast<std::size_t>(limit) - 10);
    const ArrivedRequest arrived = request.take();
    EXPECT_EQ(arrived.body.bytes, "datasign=s");
    EXPECT_LE(arrived.body.bytes.capacity(), 65536u);
}

TEST(IncomingRequest, AClientThatAsksIsToldToContinueUnlessThereIsNothingToSend) {
    for (long long announced : {4LL, 0LL, limit + 1}) {
        IncomingRequest request = make_request();
        add_all(request, head_with(announced, true));
        EXPECT_EQ(request.wantsContinue(), announced == 4) << announced;
    }
    IncomingRequest plain = make_request();
    add_all(plain, head_with(4));
    EXPECT_FALSE(plain.wantsContinue());
}

TEST(IncomingRequest, BytesAfterTheBodyAreKeptApartAndNotAskedFor) {
    IncomingRequest request = make_request();
    // With the head: the body's bytes and what follows, kept apart.
    add_all(request, head_with(9) + "head-rest" + "GET /next");
    EXPECT_TRUE(request.whole());
    EXPECT_EQ(request.wanted(), 0u);
    ArrivedRequest arrived = request.take();
    EXPECT_EQ(arrived.body.bytes, "head-rest");
    EXPECT_EQ(arrived.after, "GET /next");
    // After the head: no more is asked for than the body lacks.
    IncomingRequest later = make_request();
    add_all(later, head_with(9) + "head-");
    EXPECT_EQ(later.wanted(), 4u);
    EXPECT_EQ(add_all(later, "rest-and-more"), "-and-more");
    EXPECT_EQ(later.take().body.bytes, "head-rest");
}

TEST(IncomingRequest, HeadsTooLargeOrMalformedAreWholeWithoutABody) {
    IncomingRequest large = make_request();
    EXPECT_EQ(large.wanted(), 16385u);
    add_all(large, "GET /" + std::string(20000, 'p'));
    EXPECT_TRUE(large.whole());
    const ArrivedRequest too_large = large.take();
    EXPECT_TRUE(too_large.headTooLarge);
    EXPECT_TRUE(too_large.head.empty());
    IncomingRequest malformed = make_request();
    add_all(malformed, "GET /hello HTTP/1.1\r\nX: a\rb\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_TRUE(malformed.whole());
    const ArrivedRequest bad = malformed.take();
    EXPECT_FALSE(bad.parsed);
    EXPECT_EQ(bad.body.state, RequestBody::State::absent);
}

}  // namespace
}  // namespace osb::test
