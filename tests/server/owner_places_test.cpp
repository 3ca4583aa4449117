// The owner's places beside crowds of strangers: a client that has shown the token is answered
// at once (a greeting, a thumbnail, an edit) while many addresses keep every other place busy,
// dribbling their heads a byte at a time or lingering after refused bodies beside idle
// connections under a low descriptor limit, reopening whatever the server closes. A stranger
// from a fresh address is answered too, taking the place of a client holding more, and one
// among idle strangers holding as few waits its turn and is answered; so is a client from an
// address the server has not seen beside full houses of strangers, its request sent at once or
// a moment after its connection. Over loopback from addresses of their own (127.0.x.y), bounds
// generous, never on times.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

std::string stranger(int group, int i) {
    return "127.0." + std::to_string(150 + group) + "." + std::to_string(1 + i);
}

// A crowd of strangers on a thread of its own: each slot keeps one connection, sends its
// opening and then one byte of its trickle every tick, and opens a new connection once the
// server has closed its own: at the next tick, or `at_once` as soon as it sees the close, as a
// crowd on the network reconnects. Stopped when destroyed.
class crowd {
  public:
    struct slot {
        std::string from;
        std::string opening;       // sent at once
        std::string trickle;       // then a byte a tick, from the start again at its end
        std::size_t per_tick = 1;  // or this many bytes a tick
        // The opening sent at the first tick after the connection opened, not at once: a
        // crowd of apps whose requests come tens of milliseconds after their connections.
        bool opening_late = false;
    };

    crowd(int port, std::vector<slot> slots, bool at_once = false)
        : port_(port),
          at_once_(at_once),
          slots_(std::move(slots)),
          open_(slots_.size()),
          sent_(slots_.size()),
          ticks_(slots_.size()) {
        thread_ = std::thread([this] { run(); });
    }
    ~crowd() {
        done_ = true;
        thread_.join();
    }
    // Waits until the crowd has opened `count` connections in all (bounded); whether it has.
    bool opened(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (opened_ < count && std::chrono::steady_clock::now() < until) {
            pollfd none{-1, 0, 0};
            (void)::poll(&none, 1, 10);  // the pace of the looking
        }
        return opened_ >= count;
    }
    // Waits until the server has ended `count` connections of the crowd that it had kept for a
    // while (ten ticks or more: placed, not turned away at once), within a bound; whether it has.
    bool had_turns(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (turns_ < count && std::chrono::steady_clock::now() < until) {
            pollfd none{-1, 0, 0};
            (void)::poll(&none, 1, 10);  // the pace of the looking
        }
        return turns_ >= count;
    }
    std::size_t size() const { return slots_.size(); }

  private:
    void run() {
        auto next_tick = std::chrono::steady_clock::now();
        while (!done_) {
            // The crowd's own pace: a byte every 0.1 s.
            const bool tick = std::chrono::steady_clock::now() >= next_tick;
            if (tick) next_tick = std::chrono::steady_clock::now() + 100ms;
            for (std::size_t i = 0; i < slots_.size() && !done_; ++i) {
                auto& c = open_[i];
                if (!c || c->closed_by_server(0)) {
                    if (c && ticks_[i] >= 10) ++turns_;
                    c = std::make_unique<raw_connection>(port_, "127.0.0.1", slots_[i].from);
                    sent_[i] = 0;
                    ticks_[i] = 0;
                    if (!c->connected()) continue;
                    if (!slots_[i].opening_late) (void)c->send(slots_[i].opening);
                    ++opened_;
                    continue;
                }
                if (!tick) continue;
                if (ticks_[i]++ == 0 && slots_[i].opening_late) (void)c->send(slots_[i].opening);
                const std::string& trickle = slots_[i].trickle;
                if (trickle.empty()) continue;
                for (std::size_t k = 0; k < slots_[i].per_tick; ++k) {
                    (void)::send(c->fd(), trickle.data() + sent_[i] % trickle.size(), 1,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
                    ++sent_[i];
                }
            }
            // Until the next tick, or until the server ends a connection when reopening at once.
            std::vector<pollfd> ends;
            if (at_once_) {
                for (const auto& c : open_)
                    if (c && c->connected()) ends.push_back({c->fd(), POLLIN | POLLRDHUP, 0});
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next_tick - std::chrono::steady_clock::now());
            (void)::poll(ends.data(), ends.size(), std::max(0, static_cast<int>(left.count())));
        }
    }

    int port_;
    bool at_once_;
    std::vector<slot> slots_;
    std::vector<std::unique_ptr<raw_connection>> open_;
    std::vector<std::size_t> sent_;
    std::vector<std::size_t> ticks_;  // of the slot's connection, open so long
    std::atomic<std::size_t> opened_{0};
    std::atomic<std::size_t> turns_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A crowd of strangers and the server's bounds it meets.
struct crowd_case {
    std::string name;
    long descriptors;  // the server's descriptor limit (0: the process's)
    int total;
    std::function<std::vector<crowd::slot>()> slots;
};

void PrintTo(const crowd_case& c, std::ostream* out) {
    *out << c.name;
}

const std::string dribbled_head =
    "GET /hello?name=" + std::string(400, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n";

// One request from `from`, sent `gap` after its connection opened (a gap the client makes, as a
// phone app's request comes a few milliseconds after its connection; zero: at once), its
// answer read to the end.
http_answer exchange_after(int port, const std::string& from, const std::string& request,
                           std::chrono::milliseconds gap) {
    raw_connection connection(port, "127.0.0.1", from);
    if (!connection.connected()) return {};
    if (gap.count() > 0) {
        pollfd none{-1, 0, 0};
        (void)::poll(&none, 1, static_cast<int>(gap.count()));
    }
    if (!connection.send(request)) return {};
    connection.finish_sending();
    return parse_answer(connection.receive_all());
}

const crowd_case crowd_cases[] = {
    {"heads dribbled a byte at a time from many addresses", 0, 64,
     [] {
         // 24 addresses x 8: three times the places, every one of them still sending.
         std::vector<crowd::slot> s;
         for (int a = 0; a < 24; ++a)
             for (int i = 0; i < 8; ++i) s.push_back({stranger(0, a), "", dribbled_head});
         return s;
     }},
    {"lingering refused bodies and idle connections at a low descriptor limit", 256, 512,
     [] {
         // 64 addresses x 8 still sending refused bodies and 64 x 8 idle: many times the 192
         // places the limit leaves.
         std::vector<crowd::slot> s;
         for (int a = 0; a < 64; ++a) {
             for (int i = 0; i < 8; ++i) {
                 s.push_back({stranger(1, a),
                              "POST /hello HTTP/1.1\r\nContent-Length: 100000\r\n\r\nname=", "a"});
                 s.push_back({stranger(2, a), "", ""});
             }
         }
         return s;
     }},
};

class OwnerPlaces : public server_fixture, public ::testing::WithParamInterface<crowd_case> {
  protected:
    OwnerPlaces() {
        // Room for the crowd's ends and the server's own.
        room_for_crowd_ends();
        limits.head_time = 120s;  // no stranger is closed for its time while the test looks
        limits.descriptors = GetParam().descriptors;
        limits.total = GetParam().total;
    }
};

TEST_P(OwnerPlaces, AKnownClientIsAnsweredBesideStrangersHoldingEveryPlace) {
    data_source = echo_source;
    const std::string owner = "127.0.0.200";
    // The owner has shown the token before the strangers come.
    ASSERT_EQ(
        http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n",
                      "127.0.0.1", owner)
            .status,
        "200 OK");
    const struct {
        std::string name;
        std::string request;
        std::string from;
    } asks[] = {
        {"a greeting", "GET /hello?name=o HTTP/1.1\r\n\r\n", owner},
        {"a thumbnail", data_request("/thumbnail_image", good_token, "datasign=t&26path=/p"),
         owner},
        {"an edit",
         data_request("/meta_write_coloring_rating_flagging", good_token,
                      "datasign=e&26path=/p&26rating=4"),
         owner},
        // A stranger holding no place takes that of one holding many.
        {"a greeting from a fresh address", "GET /hello?name=s HTTP/1.1\r\n\r\n", "127.0.0.201"},
    };
    crowd strangers(port, GetParam().slots());
    for (int round = 0; round < 3; ++round) {
        // The crowd has churned through more connections than it holds at once since the
        // last round (as far as the server lets it, within a bound).
        (void)strangers.opened(strangers.size() * (round + 1));
        for (const auto& ask : asks) {
            const http_answer answer = http_exchange(port, ask.request, "127.0.0.1", ask.from);
            EXPECT_EQ(answer.status, "200 OK") << ask.name << ", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Crowds, OwnerPlaces, ::testing::ValuesIn(crowd_cases));

// Few places and a small waiting room, both always full of idle strangers holding one place
// each: a stranger that sends a request waits its turn among them and is answered.
class IdleCrowd : public server_fixture {
  protected:
    IdleCrowd() {
        limits.total = 16;
        limits.descriptors = 80;  // room for 16 places and 32 waiting
        limits.head_time = 120s;
    }
};

TEST_F(IdleCrowd, AStrangerWithARequestWaitsItsTurnWhileIdleOnesPassThrough) {
    std::vector<crowd::slot> idle;
    for (int a = 0; a < 64; ++a) idle.push_back({stranger(3, a), "", ""});
    crowd strangers(port, idle);
    (void)strangers.opened(idle.size() * 2);
    const struct {
        std::string name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a greeting sent whole", {"GET /hello?name=s HTTP/1.1\r\n\r\n"}},
        {"a head in three pieces", {"GET /hel", "lo?name=s HTTP/1.1\r\n", "\r\n"}},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            raw_connection slow(port, "127.0.0.1", "127.0.0.202");
            ASSERT_TRUE(slow.connected()) << c.name;
            for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                if (i > 0) {
                    pollfd none{-1, 0, 0};
                    (void)::poll(&none, 1, 300);  // the slow client's own pace
                }
                if (!slow.send(c.pieces[i])) break;
            }
            slow.finish_sending();
            EXPECT_EQ(parse_answer(slow.receive_all()).status, "200 OK")
                << c.name << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// Few places and a small waiting room, both always full of strangers from addresses of their
// own, each holding one connection that sent one byte and then waits (reopened at once when
// closed): a client from an address the server has not seen is answered, a greeting and a
// token request alike, however often it comes, and whether its request comes at once or a
// moment after its connection.
class SilentOneConnectionCrowd : public server_fixture {
  protected:
    SilentOneConnectionCrowd() {
        room_for_crowd_ends();
        limits.total = 16;
        limits.descriptors = 80;  // room for 16 places and 32 waiting
        limits.head_time = 120s;
    }
};

TEST_F(SilentOneConnectionCrowd, AFreshAddressIsAnswered) {
    data_source = echo_source;
    std::vector<crowd::slot> silent;
    for (int a = 0; a < 200; ++a) silent.push_back({stranger(4, a), "G", ""});
    crowd strangers(port, silent);
    const struct {
        std::string name;
        std::string request;
        std::chrono::milliseconds gap;  // from its connection to its request
    } asks[] = {
        {"a greeting", "GET /hello?name=n HTTP/1.1\r\n\r\n", 0ms},
        {"a listing with the token",
         data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p"), 0ms},
        {"a listing with the token sent 50 ms after connecting",
         data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p"), 50ms},
    };
    int fresh = 0;
    for (int round = 0; round < 4; ++round) {
        // The crowd has filled the places and the room, and churned past them.
        (void)strangers.opened(strangers.size() * (round + 2));
        for (const auto& ask : asks) {
            const std::string from = "127.0.160." + std::to_string(1 + fresh++);
            const http_answer answer = exchange_after(port, from, ask.request, ask.gap);
            EXPECT_EQ(answer.status, "200 OK") << ask.name << " from " << from;
        }
    }
}

TEST_F(SilentOneConnectionCrowd, AFreshAddressGetsAllItsRequestsIn) {
    data_source = echo_source;
    std::vector<crowd::slot> silent;
    for (int a = 0; a < 200; ++a) silent.push_back({stranger(5, a), "G", ""});
    crowd strangers(port, silent);
    // An album opening: listings asked at once on connections of their own, each opened
    // before any of them sends.
    for (const int at_once : {2, 3, 4}) {
        (void)strangers.opened(strangers.size() * 2);
        const std::string from = "127.0.161." + std::to_string(at_once);
        std::vector<std::unique_ptr<raw_connection>> asks;
        for (int i = 0; i < at_once; ++i) {
            asks.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", from));
            ASSERT_TRUE(asks.back()->connected());
        }
        for (auto& ask : asks)
            (void)ask->send(data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p"));
        for (std::size_t i = 0; i < asks.size(); ++i)
            EXPECT_EQ(parse_answer(asks[i]->receive_all()).status, "200 OK")
                << i + 1 << " of " << at_once << " at once";
    }
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// Few places and a small waiting room, both always full of strangers from addresses of their
// own, each sending a greeting whose body of 4 KiB comes at about 600 bytes a second (above the
// pace a body must keep), opened again once answered or closed: strangers' requests take turns,
// and a client from an address the server has not seen is answered, a greeting and a token
// request alike, whether its request comes at once or a moment after its connection.
class PacedFullHouse : public server_fixture {
  protected:
    PacedFullHouse() {
        room_for_crowd_ends();
        limits.total = 32;
        limits.descriptors = 112;  // room for 32 places (28 strangers') and 40 waiting
        limits.head_time = 120s;
    }
};

TEST_F(PacedFullHouse, AFreshAddressIsAnswered) {
    data_source = echo_source;
    std::vector<crowd::slot> paced;
    for (int a = 0; a < 90; ++a)
        paced.push_back({stranger(6, a), "POST /hello HTTP/1.1\r\nContent-Length: 4096\r\n\r\n",
                         "name=" + std::string(4091, 'p'), 60});
    crowd strangers(port, paced, true);
    const struct {
        std::string name;
        std::string request;
        std::chrono::milliseconds gap;  // from its connection to its request
    } asks[] = {
        {"a greeting", "GET /hello?name=n HTTP/1.1\r\n\r\n", 0ms},
        {"a listing with the token",
         data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p"), 0ms},
        {"a listing with the token sent 5 ms after connecting",
         data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p"), 5ms},
        {"a listing with the token sent 50 ms after connecting",
         data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p"), 50ms},
    };
    // The crowd has filled the places and the room, and as many of it as both hold have had
    // their turns at a place.
    (void)strangers.had_turns(28 + 40);
    int fresh = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& ask : asks) {
            const std::string from = "127.0.162." + std::to_string(1 + fresh++);
            const http_answer answer = exchange_after(port, from, ask.request, ask.gap);
            EXPECT_EQ(answer.status, "200 OK") << ask.name << " from " << from;
        }
    }
}

// The same house, the crowd's heads coming at its next tick after each connection, tens of
// milliseconds late as a crowd of apps sends them: the newcomers waiting for their first bytes
// are mostly the crowd's own, reopened a moment ago. A client from an address the server has
// not seen is answered all the same, its request sent 50 ms after its connection as a phone
// app's is, a few milliseconds after, or at once.
TEST_F(PacedFullHouse, AFreshAddressIsAnsweredBesideACrowdWhoseHeadsComeLate) {
    data_source = echo_source;
    std::vector<crowd::slot> paced;
    for (int a = 0; a < 90; ++a)
        paced.push_back({stranger(7, a), "POST /hello HTTP/1.1\r\nContent-Length: 4096\r\n\r\n",
                         "name=" + std::string(4091, 'p'), 60, true});
    crowd strangers(port, paced, true);
    const std::string listing =
        data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p");
    const struct {
        std::string name;
        std::string request;
        std::chrono::milliseconds gap;  // from its connection to its request
        int tries;
    } asks[] = {
        {"a listing with the token sent 50 ms after connecting", listing, 50ms, 8},
        {"a listing with the token sent 5 ms after connecting", listing, 5ms, 2},
        {"a listing with the token sent at once", listing, 0ms, 2},
        {"a greeting sent at once", "GET /hello?name=n HTTP/1.1\r\n\r\n", 0ms, 2},
    };
    (void)strangers.had_turns(28 + 40);
    int fresh = 0;
    for (const auto& ask : asks) {
        int answered = 0;
        for (int i = 0; i < ask.tries; ++i) {
            const std::string from = "127.0.163." + std::to_string(1 + fresh++);
            answered += exchange_after(port, from, ask.request, ask.gap).status == "200 OK";
        }
        EXPECT_EQ(answered, ask.tries) << ask.name;
    }
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// One device's downloads with the token whose reader stops reading fill a small total of the
// answers held: another device of the owner, from an address of its own, is answered all the
// same, the stalled ones giving way for it.
class StalledDownloads : public server_fixture {
  protected:
    StalledDownloads() {
        limits.most_answer_bytes = 1u << 20;
        limits.stalled_answer = 1s;
    }
};

TEST_F(StalledDownloads, AnotherKnownAddressIsAnswered) {
    // Answers larger than what the sockets between take: they stall in the server.
    data_source = [](data_source_request& request, const data_switches& switches) {
        const int result = echo_source(request, switches);
        if (request.answer.ends_with(":/big")) request.answer.assign(24u << 20, 'x');
        return result;
    };
    const std::string stalled_device = "127.0.0.212";
    const std::string other_device = "127.0.0.213";
    for (const std::string& from : {stalled_device, other_device}) {
        ASSERT_EQ(http_exchange(
                      port, "GET /authorize HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n",
                      "127.0.0.1", from)
                      .status,
                  "200 OK");
    }
    std::vector<std::unique_ptr<raw_connection>> downloads;
    for (int i = 0; i < 2; ++i) {
        downloads.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", stalled_device));
        ASSERT_TRUE(downloads.back()->connected());
        ASSERT_TRUE(downloads.back()->send(
            data_request("/thumbnail_image", good_token, "datasign=d&26path=/big")));
    }
    // The first download's answer is on its way, and then never read.
    pollfd first{downloads.front()->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 20000), 1);
    const struct {
        std::string name;
        std::string request;
    } asks[] = {
        {"a listing", data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/p")},
        {"a thumbnail", data_request("/thumbnail_image", good_token, "datasign=t&26path=/p")},
    };
    for (const auto& ask : asks) {
        const http_answer answer = http_exchange(port, ask.request, "127.0.0.1", other_device);
        EXPECT_EQ(answer.status, "200 OK") << ask.name;
    }
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// A client that has shown the token keeps connections of its own that carry no token and make
// no progress (short bodies that stopped, heads trickled past their grace): its next request is
// answered all the same, they giving way for it; while its paced uploads with the token keep
// every place, its next connection waits and none of them is closed. Bounds long enough that
// nothing closes for its time while the test looks.
class OwnStalledConnections : public server_fixture {
  protected:
    OwnStalledConnections() {
        limits.head_time = 120s;
        limits.body_pace = pace_bounds{512, 120s, 120s};
    }
};

TEST_F(OwnStalledConnections, TheClientsNextGreetingIsAnswered) {
    const struct {
        std::string name;
        std::string from;
        int count;
        crowd::slot stalled;
    } cases[] = {
        {"ten short bodies that stopped",
         "127.0.0.220",
         10,
         {"", "POST /hello HTTP/1.1\r\nContent-Length: 1000\r\n\r\nname=a", ""}},
        {"fifty heads trickled a byte at a time", "127.0.0.221", 50, {"", "", dribbled_head}},
    };
    for (const auto& c : cases) {
        make_known(c.from);
        std::vector<crowd::slot> slots(static_cast<std::size_t>(c.count), c.stalled);
        for (auto& s : slots) s.from = c.from;
        crowd stalled(port, slots);
        ASSERT_TRUE(stalled.opened(slots.size())) << c.name;
        for (int round = 0; round < 3; ++round) {
            const http_answer answer =
                http_exchange(port, "GET /hello?name=o HTTP/1.1\r\n\r\n", "127.0.0.1", c.from);
            EXPECT_EQ(answer.status, "200 OK") << c.name << ", round " << round;
        }
    }
}

TEST_F(OwnStalledConnections, PacedTokenUploadsKeepTheirPlacesAndTheNextConnectionWaits) {
    data_source = echo_source;
    const std::string owner = "127.0.0.222";
    make_known(owner);
    // As many uploads as a client may have still sending, each a 16 KiB body in pieces of
    // 1 KiB at the uploader's own pace.
    const std::string prefix = "datasign=u&26path=/p&26x=";
    const std::size_t pieces = 16;
    std::vector<std::unique_ptr<raw_connection>> uploads;
    for (int i = 0; i < limits.arriving_per_address; ++i) {
        uploads.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", owner));
        ASSERT_TRUE(uploads.back()->connected());
        ASSERT_TRUE(uploads.back()->send(
            "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
            "\r\nContent-Length: " + std::to_string(prefix.size() + pieces * 1024) + "\r\n\r\n" +
            prefix));
    }
    raw_connection next(port, "127.0.0.1", owner);
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send("GET /hello?name=o HTTP/1.1\r\n\r\n"));
    next.finish_sending();
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        pollfd none{-1, 0, 0};
        (void)::poll(&none, 1, 100);  // the uploader's own pace
        for (auto& upload : uploads) (void)upload->send(std::string(1024, 'x'));
    }
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        uploads[i]->finish_sending();
        EXPECT_EQ(parse_answer(uploads[i]->receive_all()).status, "200 OK") << "upload " << i;
    }
    EXPECT_EQ(parse_answer(next.receive_all()).status, "200 OK");
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// The owner's download whose reader has paused fills the total of the answers held: a
// stranger's request without the token is refused at once, needing no room, and does not cut
// it; it arrives whole once read.
TEST_F(StalledDownloads, AStrangersRequestCutsNone) {
    const std::size_t big = 24u << 20;
    data_source = [&](data_source_request& request, const data_switches& switches) {
        const int result = echo_source(request, switches);
        if (request.answer.ends_with(":/big")) request.answer.assign(big, 'x');
        return result;
    };
    const std::string owner = "127.0.0.214";
    ASSERT_EQ(
        http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n",
                      "127.0.0.1", owner)
            .status,
        "200 OK");
    // It fills the total alone: none of the owner's own waits for room behind it.
    raw_connection download(port, "127.0.0.1", owner);
    ASSERT_TRUE(download.connected());
    ASSERT_TRUE(
        download.send(data_request("/resized_image", good_token, "datasign=d&26path=/big")));
    // It is on its way, and then never read.
    pollfd first{download.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 20000), 1);
    const struct {
        std::string name;
        std::string request;
        std::string status;
    } asks[] = {
        {"a data request without a token",
         "POST /fs_scan_file_list HTTP/1.1\r\nContent-Length: 20\r\n\r\ndatasign=l&26path=/p",
         "401 ERROR"},
        {"a data request with a wrong token",
         data_request("/fs_scan_file_list", "wrong", "datasign=l&26path=/p"), "401 ERROR"},
        {"a greeting", "GET /hello?name=s HTTP/1.1\r\n\r\n", "200 OK"},
    };
    for (const auto& ask : asks) {
        const http_answer answer = http_exchange(port, ask.request, "127.0.0.1", "127.0.0.215");
        EXPECT_EQ(answer.status, ask.status) << ask.name;
    }
    const http_answer answer = parse_answer(download.receive_all());
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body.size(), 4 + 1 + big);
}

}  // namespace
}  // namespace osb::test
