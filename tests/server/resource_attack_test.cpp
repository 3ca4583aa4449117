// The server against parties without a token who try to use up its connections, threads or
// memory, or to guess the login online, over loopback from addresses of their own (127.0.0.x):
// each attack held while a good client from another address asks for a greeting and a
// thumbnail, with the process's threads, descriptors and resident memory read from /proc
// against generous bounds. Also the header values a reader could take two ways.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "server/http/descriptor_budget.h"
#include "server/http/login_backoff.h"
#include "server/protocol/name_value_list.h"
#include "tests/common/process_usage.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

std::string attacker(int group, int i) {
    return "127.0." + std::to_string(10 + group) + "." + std::to_string(1 + i);
}

using connections = std::vector<std::unique_ptr<raw_connection>>;

// Opens `per_address` connections from each of `addresses` addresses, each sending `opening`
// and then nothing more.
connections hold_open(int port, int group, int addresses, int per_address,
                      const std::string& opening) {
    connections held;
    for (int a = 0; a < addresses; ++a) {
        for (int i = 0; i < per_address; ++i) {
            auto c = std::make_unique<raw_connection>(port, "127.0.0.1", attacker(group, a));
            if (c->connected() && !opening.empty()) c->send(opening);
            held.push_back(std::move(c));
        }
    }
    return held;
}

class ResourceAttacks : public server_fixture {
  protected:
    ResourceAttacks() {
        // 200 descriptors leave room for 136 connections: the attacks below go beyond it.
        limits.descriptors = 200;
        limits.head_time = 120s;  // nothing here is closed for being slow
        limits.body_pace = limits.answer_pace = pace_bounds{0, 120s, 120s};
    }

    // The good client, from an address no attacker uses: a greeting and a thumbnail.
    void expect_good_client_served(const std::string& attack) {
        const http_answer hello =
            http_exchange(port, "GET /hello?name=good HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.250");
        EXPECT_EQ(hello.status, "200 OK") << attack;
        const http_answer thumbnail = http_exchange(
            port,
            "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
                "\r\nContent-Length: 20\r\n\r\ndatasign=g&26path=/p",
            "127.0.0.1", "127.0.0.251");
        EXPECT_EQ(thumbnail.status, "200 OK") << attack;
        EXPECT_EQ(thumbnail.body, std::string("\x01\x00\x00\x00g", 5) + "thumbnail_image:/p")
            << attack;
    }
};

TEST_F(ResourceAttacks, NoAttackWithoutATokenKeepsAGoodClientFromItsAnswer) {
    data_source = echo_source;
    const long resting_threads = thread_count();
    const long resting_kib = resident_kib();
    const long resting_descriptors = descriptor_count();
    const std::string big_body = "POST /hello HTTP/1.1\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(4 << 20) + "\r\n\r\n";
    struct attack {
        std::string name;
        std::function<connections()> start;
    } attacks[] = {
        // 20 addresses each keeping 8 idle connections: more than the server has places for.
        {"idle connections fill the server",
         [&] { return hold_open(port, 0, 20, 8, ""); }},
        {"heads begun and never ended", [&] { return hold_open(port, 1, 20, 8, "GET /he"); }},
        // Bodies announced and stalled after a few bytes: no thread waits for them.
        {"stalled bodies",
         [&] {
             return hold_open(port, 2, 15, 8,
                              "POST /hello HTTP/1.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: 4000\r\n\r\n"
                              "name=stalled");
         }},
        // Large bodies announced without a token: refused unread, so nothing is held.
        {"large bodies without a token", [&] { return hold_open(port, 3, 16, 8, big_body); }},
    };
    for (const attack& a : attacks) {
        connections held = a.start();
        for (const auto& c : held) ASSERT_TRUE(c->connected()) << a.name;
        expect_good_client_served(a.name);
        // Bounds: request threads are few whatever the attack; descriptors are the attackers'
        // own ends plus at most the server's bound of connections and its newcomers waiting
        // for a place (32 here); memory a few hundred MB.
        EXPECT_LT(thread_count(), resting_threads + 24) << a.name;
        EXPECT_LT(descriptor_count(),
                  resting_descriptors + static_cast<long>(held.size()) + 136 + 32 + 16)
            << a.name;
        EXPECT_LT(resident_kib(), resting_kib + 300 * 1024) << a.name;
    }
}

TEST_F(ResourceAttacks, TheServerIsBoundedByItsDescriptorLimit) {
    EXPECT_EQ(connection_budget(512, 200), 136);
    EXPECT_EQ(connection_budget(512, 256), 192);
    EXPECT_EQ(connection_budget(512, 4096), 512);
    EXPECT_EQ(connection_budget(512, 40), 8);
    // A server started under a low limit logs the figure it follows.
    recording_log log;
    connection_limits low;
    low.descriptors = 256;
    MongooseServer other("127.0.0.1:0", low);
    ASSERT_TRUE(other.start());
    EXPECT_TRUE(log.contains("Serving up to 192 connections at once, 24 of them kept for known "
                             "clients (descriptor limit 256)"));
}

TEST(DescriptorLimit, FollowsTheProcessLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 300);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(descriptor_limit(), static_cast<long>(lowered.rlim_cur));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(ResourceAttacks, AnswersAreNoLargerThanTheRequestAllows) {
    const std::string form = "POST /hello HTTP/1.1\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: ";
    auto post_form = [&](const std::string& body) {
        return send(form + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    // A name of quotes grows six times by escaping, up to its bound.
    const http_answer longest = post_form("name=" + std::string(maxGreetingName, '"'));
    EXPECT_EQ(longest.status, "200 OK");
    EXPECT_EQ(longest.body.size(),
              6 * maxGreetingName +
                  std::string("<html><body><p>Hello , how are you?</p></body></html>").size());
    EXPECT_EQ(post_form("name=" + std::string(maxGreetingName + 1, '"')).raw, bad_request);
    EXPECT_EQ(send("GET /hello?name=" + std::string(maxGreetingName + 1, 'n') +
                   " HTTP/1.1\r\n\r\n")
                  .raw,
              bad_request);
    // Bodies without a valid token: a few KiB, beyond it refused unread.
    EXPECT_EQ(post_form("x=" + std::string(MongooseServer::maxUntrustedBodySize - 2, 'x')).status,
              "200 OK");
    EXPECT_EQ(send(form + std::to_string(MongooseServer::maxUntrustedBodySize + 1) + "\r\n\r\n")
                  .raw,
              bad_request);
    // For a data path or "/authorize" without the token, the answer stays "401 ERROR".
    for (std::string path : {"/authorize", "/thumbnail_image"}) {
        const http_answer answer =
            send("POST " + path + " HTTP/1.1\r\noauth_token: wrong\r\nContent-Length: 100000\r\n\r\n");
        EXPECT_EQ(answer.status, "401 ERROR") << path;
    }
}

TEST_F(ResourceAttacks, HeaderValuesHoldingABareCrOrANulAreBadRequests) {
    for (std::string value : {std::string("a\rb"), std::string("a\0b", 3), std::string("\r"),
                              std::string("ab\r"), std::string("\0", 1)}) {
        for (std::string name : {"X-Note", "oauth_token", "Content-Type"}) {
            EXPECT_EQ(send("GET /hello?name=n HTTP/1.1\r\n" + name + ": " + value + "\r\n\r\n").raw,
                      bad_request)
                << name;
        }
    }
    // Line ends of "\r\n" and "\n" stay line ends.
    EXPECT_EQ(send("GET /hello?name=n HTTP/1.1\r\nX-Note: a b\r\n\r\n").status, "200 OK");
    EXPECT_EQ(send("GET /hello?name=n HTTP/1.1\nX-Note: a b\n\n").status, "200 OK");
}

class WrongTokens : public server_fixture {
  protected:
    WrongTokens() {
        backoff.free_failures = 3;
        backoff.first_delay = 4s;  // long enough to see a request wait
        limits.longest_hold = 60s;
    }
    http_answer authorize_from(const std::string& from, const std::string& token) {
        return http_exchange(port,
                             "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n",
                             "127.0.0.1", from);
    }
};

TEST_F(WrongTokens, AClientSendingWrongTokensWaitsWhileOthersAreServedAtOnce) {
    recording_log log;
    const std::string guesser = "127.0.0.66";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(authorize_from(guesser, "guess").status, "401 ERROR");
    // The fourth wrong token starts the slowing down, logged once.
    EXPECT_EQ(authorize_from(guesser, "guess").status, "401 ERROR");
    EXPECT_TRUE(log.contains("Wrong tokens from 127.0.0.66: its requests wait from now on"));
    // Its next request waits...
    raw_connection waiting(port, "127.0.0.1", guesser);
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(waiting.send("GET /authorize HTTP/1.1\r\noauth_token: guess\r\n\r\n"));
    // ...while the right token from another address, and a greeting, are served at once.
    EXPECT_EQ(authorize_from("127.0.0.67", good_token).status, "200 OK");
    EXPECT_EQ(http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.68").status,
              "200 OK");
    EXPECT_TRUE(waiting.still_open());
    // It is answered once its wait is over (the bound is generous)...
    EXPECT_EQ(parse_answer(waiting.receive_all()).status, "401 ERROR");
    // ...and the wait has grown: the next one waits again while others are served.
    raw_connection next(port, "127.0.0.1", guesser);
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send("GET /authorize HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n"));
    EXPECT_EQ(authorize_from("127.0.0.69", good_token).status, "200 OK");
    EXPECT_TRUE(next.still_open());
    std::size_t logged = 0;
    for (const log_entry& entry : log.entries())
        logged += entry.text.find("Wrong tokens from") != std::string::npos;
    EXPECT_EQ(logged, 1u);
    // The user is told of failed authorizations as before: once, with sound.
    ASSERT_EQ(notifier->posted().size(), 1u);
    EXPECT_EQ(std::get<0>(notifier->posted().front()), "Authorization");
}

class LongHolds : public WrongTokens {
  protected:
    LongHolds() {
        backoff.free_failures = 1;
        backoff.first_delay = 600s;
        limits.longest_hold = 300ms;
    }
};

TEST_F(LongHolds, ARequestHeldLongerThanTheLongestWaitIsClosedUnanswered) {
    recording_log log;
    const std::string guesser = "127.0.0.70";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(authorize_from(guesser, "guess").status, "401 ERROR");
    // Even the right token waits with its address; after the longest wait it is closed.
    const http_answer held = authorize_from(guesser, good_token);
    EXPECT_FALSE(held.complete);
    EXPECT_TRUE(log.contains("Held back after wrong tokens: closed a connection from 127.0.0.70"));
    EXPECT_EQ(authorize_from("127.0.0.71", good_token).status, "200 OK");
}

TEST(LoginBackoff, DelaysDoubleAfterTheFreeFailuresAndClientsAreApart) {
    using clock = login_backoff::clock;
    backoff_settings settings;
    settings.free_failures = 2;
    settings.window = 60s;
    settings.first_delay = 1s;
    settings.longest_delay = 8s;
    login_backoff backoff(settings);
    const clock::time_point t0 = clock::now();
    EXPECT_FALSE(backoff.failed("a", t0));
    EXPECT_FALSE(backoff.failed("a", t0));
    EXPECT_LE(backoff.held_until("a"), t0);
    // The third begins the slowing down (the moment to log), then 1, 2, 4, 8, 8 s.
    EXPECT_TRUE(backoff.failed("a", t0));
    EXPECT_EQ(backoff.held_until("a"), t0 + 1s);
    for (auto expected : {2s, 4s, 8s, 8s}) {
        EXPECT_FALSE(backoff.failed("a", t0));
        EXPECT_EQ(backoff.held_until("a"), t0 + expected);
    }
    // Another client, an IPv6 network among them, is not held.
    EXPECT_LE(backoff.held_until("b"), t0);
    EXPECT_LE(backoff.held_until("2001:db8:1:2::/64"), t0);
    // Quiet for a window after the last delay: afresh, and logged again when slowed again.
    const clock::time_point later = t0 + 8s + 60s;
    EXPECT_FALSE(backoff.failed("a", later));
    EXPECT_FALSE(backoff.failed("a", later));
    EXPECT_TRUE(backoff.failed("a", later));
    EXPECT_EQ(backoff.held_until("a"), later + 1s);
}

TEST(LoginBackoff, RemembersABoundedNumberOfClients) {
    using clock = login_backoff::clock;
    backoff_settings settings;
    settings.most_clients = 100;
    login_backoff backoff(settings);
    const clock::time_point t0 = clock::now();
    // Only the bound on what the backoff remembers matters here.
    for (int i = 0; i < 1000; ++i) (void)backoff.failed("c" + std::to_string(i), t0);
    EXPECT_LE(backoff.remembered(), 100u);
    // Those whose window is over make room.
    (void)backoff.failed("new", t0 + settings.window + 1s);
    EXPECT_LE(backoff.held_until("new"), t0 + settings.window + 1s);
    EXPECT_LE(backoff.remembered(), 100u);
}

}  // namespace
}  // namespace osb::test
