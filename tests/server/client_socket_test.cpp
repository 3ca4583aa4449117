// A connection's answer sent in pieces as far as the socket takes it each time: the pieces
// arrive as one stream, in order, whole, however the system splits the sends (a small send
// buffer and a slow reader force partial sends).
#include "server/http/client_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/common/varied_bytes.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// Everything the other end receives until the writer closes, read in small bites.
std::string write_and_receive(std::span<const std::string_view> pieces) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "socketpair failed";
    unique_fd reading(ends[1]);
    const int small = 4096;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        for (;;) {
            const ssize_t n = ::recv(reading.get(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    {
        // An answer whose pieces point into a copy of their own, as a servlet's answer does.
        class pieces_reply final : public reply {
          public:
            explicit pieces_reply(std::span<const std::string_view> pieces)
                : pieces_(pieces.begin(), pieces.end()) {}
            std::span<const std::string_view> pieces() const override { return pieces_; }

          private:
            std::vector<std::string_view> pieces_;
        };
        client_socket client(unique_fd(ends[0]), "local", "local");
        client.set_answer(std::make_unique<pieces_reply>(pieces));
        // Sent each time the socket takes more, as the connection loop does.
        for (;;) {
            const client_socket::progress progress = client.send_some();
            if (progress != client_socket::progress::blocked) {
                EXPECT_EQ(progress, client_socket::progress::done);
                break;
            }
            pollfd writable{client.fd(), POLLOUT, 0};
            if (::poll(&writable, 1, 60000) != 1) {
                ADD_FAILURE() << "the socket never took more";
                break;
            }
        }
    }  // the writing end closes: the reader meets the stream's end
    reader.join();
    return received;
}

TEST(ClientSocket, PiecesArriveAsOneStreamInOrder) {
    const std::string large = varied_bytes(3u << 20);
    const std::string_view all(large);
    std::vector<std::string_view> many;  // more pieces than one send takes
    for (std::size_t i = 0; i < 40; ++i) many.push_back(all.substr(i * 1000, i % 3 == 0 ? 0 : 999));
    many.push_back(all.substr(40000));
    const struct {
        const char* name;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"head, empty, a byte, the rest, empty, tail",
         {"HTTP/1.1 200 OK\r\n\r\n", "", all.substr(0, 1), all.substr(1), "", "end"}},
        {"many small pieces and a large one", many},
        {"one piece", {all}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        std::string expected;
        for (const std::string_view piece : c.pieces) expected += piece;
        const std::string received = write_and_receive(c.pieces);
        EXPECT_EQ(received.size(), expected.size()) << c.name;
        EXPECT_TRUE(received == expected) << c.name;
    }
}

}  // namespace
}  // namespace osb::test
