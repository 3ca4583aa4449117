// Whether a token is right shows by no road before the back-off lets its request go: not by
// the status, not by an interim "100 Continue", not by whether or when an answer comes, not by
// how much of a body is waited for. While wrong tokens are being paced, candidates (the right
// token among wrong ones) from one address and from many fresh addresses at once must all see
// the same thing, and a client that has shown the right token before is answered at once
// beside them. Over loopback from addresses of their own (127.0.x.y).
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// What a client sees of one request: every byte until the server closes, or until the window
// passes with the connection still open (its request waiting for more of its body).
struct sight {
    std::string bytes;
    bool closed = false;
    bool operator==(const sight&) const = default;
};

void PrintTo(const sight& s, std::ostream* out) {
    *out << "\"" << s.bytes.substr(0, 60) << "\"" << (s.closed ? ", closed" : ", open");
}

struct road {
    std::string name;
    std::function<std::string(const std::string& token)> request;
    bool ends_sending;  // the client ends its side after the request
};

std::string token_line(const std::string& token) {
    return "oauth_token: " + token + "\r\n";
}

const std::vector<road>& roads() {
    static const std::vector<road> all = {
        {"a greeting with a body between the two body bounds",
         [](const std::string& token) {
             return "POST /hello HTTP/1.1\r\n" + token_line(token) +
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 4097\r\n"
                    "\r\nname=x&" +
                    std::string(4090, 'x');
         },
         true},
        {"a data request that asks to be told to go on",
         [](const std::string& token) {
             return "POST /thumbnail_image HTTP/1.1\r\n" + token_line(token) +
                    "Expect: 100-continue\r\nContent-Length: 10000\r\n\r\n";
         },
         false},
        {"a path without a servlet announcing a body that never comes",
         [](const std::string& token) {
             return "GET /nothing HTTP/1.1\r\n" + token_line(token) +
                    "Content-Length: 5000\r\n\r\n";
         },
         false},
        {"a whole data request",
         [](const std::string& token) {
             const std::string body = "datasign=g&26path=/p";
             return "POST /thumbnail_image HTTP/1.1\r\n" + token_line(token) +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
         },
         true},
    };
    return all;
}

class TokenPacing : public server_fixture {
  protected:
    TokenPacing() {
        backoff.shared_burst = 4;        // used up before the candidates come
        backoff.shared_interval = 600s;  // no more within the test
        limits.longest_hold = 300ms;
    }

    // Sends the request from the address and watches for up to `window`.
    sight watch(const road& r, const std::string& token, const std::string& from,
                std::chrono::milliseconds window = 4s) {
        raw_connection c(port, "127.0.0.1", from);
        sight seen;
        if (!c.connected() || !c.send(r.request(token))) return seen;
        if (r.ends_sending) c.finish_sending();
        const auto until = std::chrono::steady_clock::now() + window;
        char buffer[8192];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{c.fd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
                return seen;
            const ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                seen.closed = true;
                return seen;
            }
            seen.bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Wrong tokens from addresses of their own until the shared pace holds every further one.
    void use_up_the_shared_pace() {
        std::vector<std::future<http_answer>> drain;
        for (int i = 0; i < 8; ++i) {
            drain.push_back(std::async(std::launch::async, [this, i] {
                return http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: drain\r\n\r\n",
                                     "127.0.0.1", "127.0.90." + std::to_string(1 + i));
            }));
        }
        for (auto& d : drain) (void)d.get();
    }
};

TEST_F(TokenPacing, NoRoadSinglesOutTheRightTokenWhileWrongOnesArePaced) {
    data_source = echo_source;
    // A client that showed the right token before the guessing began.
    ASSERT_EQ(
        http_exchange(port, roads()[3].request(good_token), "127.0.0.1", "127.0.0.251").status,
        "200 OK");
    use_up_the_shared_pace();
    struct mode {
        std::string name;
        std::function<std::string(std::size_t road, std::size_t candidate)> from;
    };
    const mode modes[] = {
        {"from one address",
         [](std::size_t road, std::size_t) { return "127.0.91." + std::to_string(1 + road); }},
        {"each from a fresh address",
         [](std::size_t road, std::size_t candidate) {
             return "127.0." + std::to_string(92 + road) + "." + std::to_string(1 + candidate);
         }},
    };
    const std::size_t right = 5;  // which candidate holds the right token
    for (const mode& m : modes) {
        for (std::size_t r = 0; r < roads().size(); ++r) {
            const road& way = roads()[r];
            std::vector<std::future<sight>> seen;
            for (std::size_t i = 0; i < 8; ++i) {
                const std::string token =
                    i == right ? good_token : good_token.substr(0, 60) + "wrong" + char('0' + i);
                seen.push_back(std::async(std::launch::async, [&, r, i, token] {
                    return watch(way, token, m.from(r, i));
                }));
            }
            // The client known to be good is answered at once beside them.
            EXPECT_EQ(
                http_exchange(port, roads()[3].request(good_token), "127.0.0.1", "127.0.0.251")
                    .status,
                "200 OK")
                << way.name << ", " << m.name;
            std::vector<sight> sights;
            for (auto& s : seen) sights.push_back(s.get());
            for (std::size_t i = 0; i < sights.size(); ++i) {
                EXPECT_EQ(sights[i], sights[i == 0 ? 1 : 0])
                    << way.name << ", " << m.name << ": candidate " << i
                    << (i == right ? " (the right token)" : "");
            }
        }
    }
}

TEST_F(TokenPacing, PathsThatDoNotCheckTheTokenTreatEveryRequestAsWithoutIt) {
    // Without any guessing: a body above the smaller bound is refused on a greeting whatever
    // token comes with it, and a path without a servlet does not wait for one.
    for (const std::string& token : {good_token, std::string("wrong")}) {
        EXPECT_EQ(http_exchange(port, roads()[0].request(token)).raw, bad_request) << token;
        const sight nothing = watch(roads()[2], token, "127.0.0.1");
        EXPECT_TRUE(nothing.closed) << token;
        EXPECT_EQ(parse_answer(nothing.bytes).status, "404 Not Found") << token;
    }
}

TEST_F(TokenPacing, NewClientsWithTheRightTokenNeverWaitWhileNoneIsPaced) {
    // Three times the shared burst of new addresses with the right token at once, and no
    // guesser: a right token spends no turn, so every one is answered.
    data_source = echo_source;
    std::vector<std::future<http_answer>> answers;
    for (int i = 0; i < 12; ++i) {
        answers.push_back(std::async(std::launch::async, [this, i] {
            return http_exchange(port, roads()[3].request(good_token), "127.0.0.1",
                                 "127.0.80." + std::to_string(1 + i));
        }));
    }
    for (auto& a : answers) EXPECT_EQ(a.get().status, "200 OK");
}

TEST_F(TokenPacing, TheOwnerFromANewAddressWaitsItsTurnAndIsToldWhy) {
    data_source = echo_source;
    recording_log log;
    use_up_the_shared_pace();
    // Its request is held like a wrong one, then closed unanswered: nothing it sees tells.
    const sight held = watch(roads()[3], good_token, "127.0.0.253");
    EXPECT_TRUE(held.closed);
    EXPECT_EQ(held.bytes, "");
    EXPECT_TRUE(log.contains("closed a connection from 127.0.0.253"));
}

// One turn in the shared rate for two held requests, the later one on the lower descriptor.
class HeldTurns : public server_fixture {
  protected:
    HeldTurns() {
        backoff.shared_burst = 1;
        backoff.shared_interval = 2s;  // the next turn; the one after it comes past the hold
        limits.longest_hold = 3s;
    }
    static std::string authorize(const std::string& token) {
        return "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n";
    }
    // A greeting answered: the loop has taken up what came before it.
    void loop_has_read() {
        EXPECT_EQ(http_exchange(port, "GET /hello?name=b HTTP/1.1\r\n\r\n").status, "200 OK");
    }
};

TEST_F(HeldTurns, TurnsGoInTheOrderRequestsCameAndNoneToAClientThatHasGone) {
    const struct {
        std::string name;
        bool first_resets;  // the first to come resets while it waits
    } rows[] = {{"the first to come takes the turn", false},
                {"a client that has gone takes no turn", true}};
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const auto& row = rows[r];
        const std::string group = "127.0." + std::to_string(70 + r) + ".";
        // The burst is spent.
        EXPECT_EQ(http_exchange(port, authorize("spent"), "127.0.0.1", group + "1").status,
                  "401 ERROR")
            << row.name;
        // The later request's connection is accepted first: its descriptor is the lower.
        raw_connection later(port, "127.0.0.1", group + "2");
        raw_connection first(port, "127.0.0.1", group + "3");
        ASSERT_TRUE(later.connected() && first.connected()) << row.name;
        ASSERT_TRUE(first.send(authorize("wrong-first"))) << row.name;
        loop_has_read();
        ASSERT_TRUE(later.send(authorize("wrong-later"))) << row.name;
        loop_has_read();
        if (row.first_resets) first.abort();
        const http_answer later_answer = parse_answer(later.receive_all());
        if (row.first_resets) {
            EXPECT_EQ(later_answer.status, "401 ERROR") << row.name;
        } else {
            EXPECT_EQ(parse_answer(first.receive_all()).status, "401 ERROR") << row.name;
            EXPECT_FALSE(later_answer.complete) << row.name;  // closed at the end of its hold
        }
    }
}

// The same turn for more held requests than a few, the oldest waiting past the bound by then:
// the last to have come takes it, and the first is closed at the end of its hold.
class CongestedTurns : public HeldTurns {
  protected:
    CongestedTurns() {
        limits.few_held = 2;
        limits.newest_first_after = 500ms;
    }
};

TEST_F(CongestedTurns, TheNewestTakesTheTurn) {
    const std::string group = "127.0.72.";
    EXPECT_EQ(http_exchange(port, authorize("spent"), "127.0.0.1", group + "1").status,
              "401 ERROR");
    std::vector<std::unique_ptr<raw_connection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(
            std::make_unique<raw_connection>(port, "127.0.0.1", group + std::to_string(2 + i)));
        ASSERT_TRUE(held.back()->connected());
        ASSERT_TRUE(held.back()->send(authorize("wrong-" + std::to_string(i))));
        loop_has_read();
    }
    EXPECT_EQ(parse_answer(held.back()->receive_all()).status, "401 ERROR");
    EXPECT_FALSE(parse_answer(held.front()->receive_all()).complete);
}

}  // namespace
}  // namespace osb::test
