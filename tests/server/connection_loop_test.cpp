// The connection loop on its own, with a handler of the test's: request threads are started as
// requests come and leave once idle for their idle time, so the pool shrinks back after a burst.
#include "server/http/connection_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/http/listen_socket.h"
#include "tests/server/http_client.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// A loop on a loopback port whose handler answers "done", once let go when held.
class held_loop {
  public:
    explicit held_loop(connection_limits limits)
        : loop_(limits, connection_policy{},
                [this](const request_client&, ArrivedRequest&) -> std::unique_ptr<reply> {
                    {
                        std::unique_lock lock(mutex_);
                        ++inside_;
                        changed_.notify_all();
                        changed_.wait_for(lock, 20s, [this] { return !holding_; });
                    }
                    return std::make_unique<text_reply>("done");
                }) {}

    bool start() {
        std::string error;
        return loop_.start(open_listeners("127.0.0.1:0", error));
    }
    int port() const { return loop_.port(); }
    connection_loop& loop() { return loop_; }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void let_go() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Whether `count` requests have reached the handler within the bound.
    bool inside(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return inside_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool holding_ = false;
    connection_loop loop_;  // last: stopped before the rest goes
};

TEST(ConnectionLoop, IdleRequestThreadsLeaveAndThePoolShrinksBack) {
    connection_limits limits;
    limits.idle_thread_time = 200ms;
    held_loop server(limits);
    ASSERT_TRUE(server.start());
    // A burst of requests held at once: a thread for each.
    constexpr int burst = 12;
    server.hold();
    std::vector<std::unique_ptr<raw_connection>> clients;
    for (int i = 0; i < burst; ++i) {
        clients.push_back(std::make_unique<raw_connection>(server.port()));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_TRUE(clients.back()->send("GET / HTTP/1.1\r\n\r\n"));
    }
    ASSERT_TRUE(server.inside(burst));
    EXPECT_EQ(server.loop().request_threads(), burst);
    server.let_go();
    for (auto& client : clients) EXPECT_EQ(client->receive_all(), "done");
    // Idle, they leave: all of them, as the idle time passes (the bound is generous).
    EXPECT_TRUE(server.loop().wait_for_request_threads(0, 20s));
    EXPECT_EQ(server.loop().request_threads(), 0);
    // A request after that starts one again (which may have left again by now).
    EXPECT_EQ(http_exchange(server.port(), "GET / HTTP/1.1\r\n\r\n").raw, "done");
    EXPECT_LE(server.loop().request_threads(), 1);
}

}  // namespace
}  // namespace osb::test
