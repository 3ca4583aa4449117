// Reading a request body from a connection (here one end of a socket pair): the bytes that
// came, a refusal above the limit, the interim "100 Continue", and memory that grows with the
// bytes received rather than with the length announced.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "server/request_body.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// A connection as the server holds it, and the client's end of it.
struct body_connection {
    // `early`: bytes that came with the head, which the server already holds.
    explicit body_connection(const std::string& early = "") {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            server = std::make_unique<client_socket>(unique_fd(ends[0]), "local", "local", early,
                                                     -1);
            client = unique_fd(ends[1]);
        }
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(client.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void finish_sending() { ::shutdown(client.get(), SHUT_WR); }
    std::string received() {
        std::string out(256, '\0');
        const ssize_t n = ::recv(client.get(), out.data(), out.size(), MSG_DONTWAIT);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

    std::unique_ptr<client_socket> server;
    unique_fd client;
};

constexpr long long limit = 4LL << 20;
const transfer_bounds quick{200ms, 200ms};

TEST(RequestBody, TheBytesThatCameUpToTheAnnouncedLength) {
    struct row {
        std::optional<long long> announced;
        std::string sent;
        RequestBody::State state;
        std::string body;
    } rows[] = {
        {std::nullopt, "ignored", RequestBody::State::absent, ""},
        {0, "ignored", RequestBody::State::received, ""},
        {5, "abcdefg", RequestBody::State::received, "abcde"},
        {10, "abc", RequestBody::State::received, "abc"},  // then the client stopped
        {limit, "x", RequestBody::State::received, "x"},
        {limit + 1, "x", RequestBody::State::refused, ""},
        {-1, "x", RequestBody::State::refused, ""},
    };
    for (const row& r : rows) {
        body_connection connection;
        ASSERT_TRUE(connection.server);
        connection.send(r.sent);
        connection.finish_sending();
        const RequestBody body =
            readRequestBody(*connection.server, r.announced, false, limit, quick);
        EXPECT_EQ(body.state, r.state) << r.sent;
        EXPECT_EQ(body.bytes, r.body) << r.sent;
    }
}

TEST(RequestBody, AClientThatStopsSendingIsGivenUpAtTheDeadline) {
    body_connection connection;
    connection.send("part");  // and nothing more, the connection open
    const RequestBody body = readRequestBody(*connection.server, 100, false, limit, quick);
    EXPECT_EQ(body.bytes, "part");
}

TEST(RequestBody, ALongLengthAnnouncedAndNotSentTakesNoMemory) {
    body_connection connection;
    connection.send("datasign=s");
    connection.finish_sending();
    const RequestBody body = readRequestBody(*connection.server, limit, false, limit, quick);
    EXPECT_EQ(body.bytes, "datasign=s");
    EXPECT_LE(body.bytes.capacity(), 65536u);
}

TEST(RequestBody, AClientThatAsksIsToldToContinueUnlessThereIsNothingToSend) {
    for (long long announced : {4LL, 0LL, limit + 1}) {
        body_connection connection;
        connection.send(announced == 4 ? "body" : "");
        connection.finish_sending();
        const RequestBody body = readRequestBody(*connection.server, announced, true, limit, quick);
        EXPECT_EQ(connection.received(), announced == 4 ? "HTTP/1.1 100 Continue\r\n\r\n" : "")
            << announced;
        EXPECT_EQ(body.bytes, announced == 4 ? "body" : "") << announced;
    }
}

TEST(RequestBody, BytesThatCameWithTheHeadAreReadFirst) {
    body_connection connection("head-");
    connection.send("rest-and-more");
    connection.finish_sending();
    EXPECT_EQ(readRequestBody(*connection.server, 9, false, limit, quick).bytes, "head-rest");
}

}  // namespace
}  // namespace osb::test
