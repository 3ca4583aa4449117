// The connection loop on its own, with a handler of the test's: request threads are started as
// requests come and leave once idle for their idle time, so the pool shrinks back after a burst;
// a client's large answers in the making never take the thread kept for its small ones;
// and an event left over for a connection let go never reaches the newcomer that took its
// descriptor in the same round of the loop.
#include "server/http/connection_loop.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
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
    // A burst of requests held at once: a thread for each, as many as the bound lets run.
    constexpr int burst = 12;
    connection_limits limits;
    limits.idle_thread_time = 200ms;
    limits.request_threads = burst;
    held_loop server(limits);
    ASSERT_TRUE(server.start());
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

// From here on no thread of this process starts another thread or process: clone and clone3
// fail as when the user's process slots are full (EAGAIN). For every thread, irrevocably: call
// it in a child process of the test's.
bool refuse_new_threads() {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC,
                     &program) == 0;
}

// The server never needs a new thread to answer: where the system starts no thread, a request
// is answered at once that the server is busy, never left waiting for a thread that may never
// come.
TEST(ConnectionLoop, ARequestNoThreadCanServeIsAnsweredBusy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            held_loop server{connection_limits{}};
            if (!server.start()) std::_Exit(2);
            if (!refuse_new_threads()) std::_Exit(3);
            const http_answer answer = http_exchange(server.port(), "GET /hello HTTP/1.1\r\n\r\n");
            std::_Exit(answer.raw.rfind("HTTP/1.1 503 ", 0) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A loop on a loopback port whose requests wait in line: one for a path with "/large" in it gets
// a large answer, held in the making until let go; any other a small one, answered at once.
class large_held_loop {
  public:
    large_held_loop()
        : loop_(connection_limits{}, by_path(),
                [this](const request_client&, ArrivedRequest& request) -> std::unique_ptr<reply> {
                    if (!is_large(request)) return std::make_unique<text_reply>("small");
                    std::unique_lock lock(mutex_);
                    ++making_;
                    changed_.notify_all();
                    if (!changed_.wait_for(lock, 20s, [this] { return let_go_; })) ++given_up_;
                    return std::make_unique<text_reply>("large");
                }) {}

    bool start() {
        std::string error;
        return loop_.start(open_listeners("127.0.0.1:0", error));
    }
    int port() const { return loop_.port(); }
    // Waits up to a bound until `count` large answers are in the making; how many are.
    int making(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return making_ >= count; });
        return making_;
    }
    void let_go() {
        {
            std::lock_guard lock(mutex_);
            let_go_ = true;
        }
        changed_.notify_all();
    }
    // The large answers whose making stopped waiting for the test at the bound.
    int given_up() {
        std::lock_guard lock(mutex_);
        return given_up_;
    }

  private:
    static bool is_large(const ArrivedRequest& request) {
        return request.head.find("/large") != std::string::npos;
    }
    static connection_policy by_path() {
        connection_policy policy;
        policy.line_kind = [](const ArrivedRequest& request, bool) {
            return std::optional<answer_kind>(is_large(request) ? answer_kind::large
                                                                : answer_kind::small);
        };
        return policy;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int making_ = 0;
    int given_up_ = 0;
    bool let_go_ = false;
    connection_loop loop_;  // last: stopped before the rest goes
};

// A client's large answers in the making on every request thread they may take, and one more of
// them waiting: its small requests are answered all the same, one after another, on the thread
// kept for them, which no large answer takes.
TEST(ConnectionLoop, AClientsLargeAnswersInTheMakingHoldNotItsSmallOnes) {
    large_held_loop server;
    ASSERT_TRUE(server.start());
    const int large_threads = connection_limits{}.request_threads;
    std::vector<std::unique_ptr<raw_connection>> downloads;
    for (int i = 0; i <= large_threads; ++i) {
        downloads.push_back(std::make_unique<raw_connection>(server.port()));
        ASSERT_TRUE(downloads.back()->connected());
        ASSERT_TRUE(downloads.back()->send("GET /large HTTP/1.1\r\n\r\n"));
        if (i + 1 == large_threads) {
            ASSERT_EQ(server.making(large_threads), large_threads);
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(http_exchange(server.port(), "GET /small HTTP/1.1\r\n\r\n").raw, "small")
            << "small " << i;
        // Answered while every large answer was still held by the test.
        EXPECT_EQ(server.given_up(), 0) << "small " << i;
    }
    server.let_go();
    for (auto& download : downloads) EXPECT_EQ(download->receive_all(), "large");
}

// The thread kept for small answers cannot be started: the small request beside the large
// answers in the making is answered at once that the server is busy.
TEST(ConnectionLoop, ASmallRequestWhoseKeptThreadCannotStartIsAnsweredBusy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            large_held_loop server;
            if (!server.start()) std::_Exit(2);
            const int large_threads = connection_limits{}.request_threads;
            std::vector<std::unique_ptr<raw_connection>> downloads;
            for (int i = 0; i < large_threads; ++i) {
                downloads.push_back(std::make_unique<raw_connection>(server.port()));
                if (!downloads.back()->send("GET /large HTTP/1.1\r\n\r\n")) std::_Exit(4);
            }
            if (server.making(large_threads) != large_threads) std::_Exit(5);
            if (!refuse_new_threads()) std::_Exit(3);
            const http_answer answer = http_exchange(server.port(), "GET /small HTTP/1.1\r\n\r\n");
            std::_Exit(answer.raw.rfind("HTTP/1.1 503 ", 0) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The newcomers the loop decides, in the order it takes them (the policy's `known` is asked once
// for each, on the loop thread): the loop stops at the chosen ones (counted from 1) until let go,
// so that the test can act while it is held.
class newcomer_gate {
  public:
    explicit newcomer_gate(std::set<std::size_t> stops) : stops_(std::move(stops)) {}

    bool seen(const std::string& key) {
        std::unique_lock lock(mutex_);
        keys_.push_back(key);
        changed_.notify_all();
        if (stops_.count(keys_.size()))
            changed_.wait_for(lock, 20s, [this] { return let_go_ >= keys_.size(); });
        return false;  // nobody is known
    }
    // Whether the loop has taken `count` newcomers within the bound.
    bool taken(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return keys_.size() >= count; });
    }
    std::vector<std::string> keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    void go() {
        {
            std::lock_guard lock(mutex_);
            let_go_ = keys_.size();
        }
        changed_.notify_all();
    }
    void go_on_always() {
        {
            std::lock_guard lock(mutex_);
            stops_.clear();
            let_go_ = static_cast<std::size_t>(-1);
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::size_t> stops_;
    std::vector<std::string> keys_;
    std::size_t let_go_ = 0;
};

std::string address(int n) {
    return "127.0." + std::to_string(180 + n / 250) + "." + std::to_string(1 + n % 250);
}

// The waiting room is full of connections that have just reset when a burst of newcomers with
// whole requests comes: each newcomer takes the place of one of them in the room, and the next
// newcomer is accepted on the descriptor just closed, while the closed one's reset is among the
// events of the same round. Every newcomer is answered once places are free.
TEST(ConnectionLoop, AnEventForAConnectionLetGoNeverReachesTheNewcomerOnItsDescriptor) {
    constexpr std::size_t places = 8;
    constexpr std::size_t room = 56;
    // The loop takes at most 64 newcomers a round: it is held at the first, whose round then
    // takes the places and fills the room, and at the last of that round.
    constexpr std::size_t round = places + room;
    newcomer_gate gate({1, round});
    connection_limits limits;
    limits.total = static_cast<int>(places);
    limits.descriptors = static_cast<long>(places + 2 * room);
    // Nobody is let go for taking long: the places are given back by the test.
    limits.head_time = 120s;
    limits.head_grace = 120s;
    limits.evictable_silence = 120s;
    connection_policy policy;
    policy.known = [&gate](const std::string& key) { return gate.seen(key); };
    connection_loop loop(limits, policy,
                         [](const request_client&, ArrivedRequest&) -> std::unique_ptr<reply> {
                             return std::make_unique<text_reply>("done");
                         });
    std::string error;
    ASSERT_TRUE(loop.start(open_listeners("127.0.0.1:0", error))) << error;
    // The loop is never left held, whatever fails.
    struct release {
        newcomer_gate& gate;
        ~release() { gate.go_on_always(); }
    } released{gate};
    ASSERT_EQ(loop.total(), static_cast<int>(places));

    std::map<std::string, std::unique_ptr<raw_connection>> from;
    const auto open = [&](int n) {
        auto connection = std::make_unique<raw_connection>(loop.port(), "127.0.0.1", address(n));
        const bool connected = connection->connected();
        from[address(n)] = std::move(connection);
        return connected;
    };
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(gate.taken(1));
    for (int n = 1; n < static_cast<int>(round); ++n) ASSERT_TRUE(open(n));
    gate.go();
    ASSERT_TRUE(gate.taken(round));
    // Held at the last of the round: the first `places` were placed, the others wait. Those
    // waiting reset, and their events wait behind the listener's for the next round.
    const std::vector<std::string> taken = gate.keys();
    ASSERT_EQ(taken.size(), round);
    for (std::size_t i = places; i + 1 < round; ++i) from.at(taken[i])->abort();
    std::vector<std::pair<std::string, std::unique_ptr<raw_connection>>> burst;
    for (int n = static_cast<int>(round); n < static_cast<int>(round + room); ++n) {
        burst.emplace_back(address(n),
                           std::make_unique<raw_connection>(loop.port(), "127.0.0.1", address(n)));
        ASSERT_TRUE(burst.back().second->connected());
        ASSERT_TRUE(burst.back().second->send("GET / HTTP/1.1\r\n\r\n"));
    }
    gate.go_on_always();
    ASSERT_TRUE(gate.taken(round + room));
    // The places are given back: those waiting take them in turn.
    for (std::size_t i = 0; i < places; ++i) from.at(taken[i]).reset();
    for (auto& [address, connection] : burst)
        EXPECT_EQ(connection->receive_all(), "done") << "from " << address;
}

}  // namespace
}  // namespace osb::test
