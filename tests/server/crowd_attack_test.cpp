// The server against crowds: many addresses guessing the login, clients churning connections
// around an honest slow one, a crowd of addresses holding one place each around the owner's
// slow requests and around requests waiting their turn, floods that keep every place busy,
// lingering and idle connections under a low descriptor limit, clients with the token that
// read slowly or stall their bodies, and floods of requests that each log a line. Over loopback from addresses of their own
// (127.0.x.y), each attack with a good client from another address that must be answered, and
// bounds on counts, descriptors and memory that are generous, never on times.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log_recorder.h"
#include "server/http/login_backoff.h"
#include "tests/common/process_usage.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;
using connections = std::vector<std::unique_ptr<raw_connection>>;

// Address i of attacker group g, away from the good clients' 127.0.0.x.
std::string crowd(int group, int i) {
    return "127.0." + std::to_string(100 + group) + "." + std::to_string(1 + i);
}

std::string thumbnail_request(const std::string& token, const std::string& sign = "g") {
    const std::string body = "datasign=" + sign + "&26path=/p";
    return "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A good client from addresses no attacker uses: a greeting, and a thumbnail with the token.
void expect_good_client_served(int port, const std::string& token, const std::string& attack) {
    const http_answer hello =
        http_exchange(port, "GET /hello?name=good HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.250");
    EXPECT_EQ(hello.status, "200 OK") << attack;
    const http_answer thumbnail =
        http_exchange(port, thumbnail_request(token), "127.0.0.1", "127.0.0.251");
    EXPECT_EQ(thumbnail.status, "200 OK") << attack;
    EXPECT_EQ(thumbnail.body, std::string("\x01\x00\x00\x00g", 5) + "thumbnail_image:/p") << attack;
}

// Runs `step` on a thread of its own, again and again, until destroyed.
class repeating {
  public:
    explicit repeating(std::function<void()> step)
        : thread_([this, step = std::move(step)] {
              while (!done_) step();
          }) {}
    ~repeating() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A gate the data source waits at, so that data requests stay in the server while a test
// looks; opened at the latest when the test ends.
class gate {
  public:
    ~gate() { open(); }
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, 60s, [this] { return open_; });
    }
    bool reached_by(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return waiting_ >= count; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// ---- Guessing the login from many addresses ----

class ManyGuessers : public server_fixture {
  protected:
    ManyGuessers() {
        backoff.most_clients = 32;       // filled by the crowd below
        backoff.shared_burst = 8;        // used up by the crowd
        backoff.shared_interval = 600s;  // no more within the test
        limits.longest_hold = 300ms;
    }
    http_answer authorize_from(const std::string& from, const std::string& token) {
        return http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n",
                             "127.0.0.1", from);
    }
};

TEST_F(ManyGuessers, AFreshAddressAfterTheTableIsFullIsSlowedLikeAnyOther) {
    data_source = echo_source;
    // The good clients have shown the right token before the guessing begins.
    ASSERT_EQ(authorize_from("127.0.0.252", good_token).status, "200 OK");
    expect_good_client_served(port, good_token, "before the guessers");
    // 48 addresses send a wrong token each, more than the back-off remembers.
    connections fill;
    for (int i = 0; i < 48; ++i) {
        auto c = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(0, i));
        ASSERT_TRUE(c->connected());
        ASSERT_TRUE(c->send("GET /authorize HTTP/1.1\r\noauth_token: guess\r\n\r\n"));
        c->finish_sending();
        fill.push_back(std::move(c));
    }
    int fill_answered = 0;
    for (auto& c : fill) fill_answered += parse_answer(c->receive_all()).status == "401 ERROR";
    EXPECT_LE(fill_answered, 8);
    // A fresh address guesses: its wrong tokens wait with everyone else's.
    int answered = 0;
    for (int i = 0; i < 10; ++i) answered += authorize_from(crowd(1, 0), "guess").complete;
    EXPECT_LE(answered, 1);
    // The right token from a client that has shown it before, and a greeting, are served at
    // once.
    EXPECT_EQ(authorize_from("127.0.0.252", good_token).status, "200 OK");
    expect_good_client_served(port, good_token, "after many guessers");
}

TEST(SharedBackoff, WrongTokensFromAllClientsAreAnsweredAtABoundedRate) {
    using clock = login_backoff::clock;
    backoff_settings settings;
    settings.free_failures = 100;  // no client is held on its own here
    settings.most_clients = 4;
    settings.shared_burst = 3;
    settings.shared_interval = 2s;
    login_backoff backoff(settings);
    const clock::time_point t0 = clock::now();
    // A burst of refusals goes at once, from any clients; the next waits its turn.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(backoff.wait_until("c" + std::to_string(i), true, t0), t0);
    EXPECT_EQ(backoff.wait_until("c9", true, t0), t0 + 2s);
    EXPECT_LE(backoff.wait_until("c9", true, t0 + 2s), t0 + 2s);
    EXPECT_GT(backoff.wait_until("c9", true, t0 + 2s), t0 + 2s);
    // A request that does not ask for the token never waits for the shared rate.
    EXPECT_LE(backoff.wait_until("c9", false, t0 + 2s), t0);
}

TEST(SharedBackoff, ClientsTheTableHasNoRoomForShareOneRecord) {
    using clock = login_backoff::clock;
    backoff_settings settings;
    settings.free_failures = 2;
    settings.first_delay = 10s;
    settings.most_clients = 4;
    settings.shared_burst = 1000;
    login_backoff backoff(settings);
    const clock::time_point t0 = clock::now();
    // Four clients held: the table is full of holds.
    for (int i = 0; i < 4; ++i) {
        for (int f = 0; f < 3; ++f) (void)backoff.failed("held" + std::to_string(i), t0);
        EXPECT_EQ(backoff.held_until("held" + std::to_string(i)), t0 + 10s);
    }
    // Newcomers count together: after the free ones their refused requests wait...
    for (int i = 0; i < 3; ++i) (void)backoff.failed("new" + std::to_string(i), t0);
    EXPECT_EQ(backoff.wait_until("new7", true, t0), t0 + 10s);
    // ...while a request of theirs that does not ask for the token goes at once.
    EXPECT_LE(backoff.wait_until("new7", false, t0), t0);
    EXPECT_EQ(backoff.remembered(), 4u);
    // Once a hold is over, its record makes room for a newcomer of its own.
    (void)backoff.failed("late", t0 + 11s);
    EXPECT_EQ(backoff.remembered(), 4u);
    EXPECT_LE(backoff.held_until("late"), t0 + 11s);
}

TEST(SharedBackoff, OnlyAClientKnownGoodGoesPastTheSharedRate) {
    using clock = login_backoff::clock;
    backoff_settings settings;
    settings.free_failures = 2;
    settings.first_delay = 10s;
    settings.shared_burst = 1;
    settings.shared_interval = 600s;
    settings.good_for = 60s;
    settings.most_good_clients = 2;
    login_backoff backoff(settings);
    const clock::time_point t0 = clock::now();
    EXPECT_LE(backoff.wait_until("guesser", true, t0), t0);  // the burst, used up
    // Whatever its token, a request that asks for it waits its turn...
    EXPECT_GT(backoff.wait_until("owner", true, t0), t0);
    const clock::time_point t1 = t0 + 600s;
    EXPECT_LE(backoff.wait_until("owner", true, t1), t1);  // its turn
    backoff.succeeded("owner", t1);                        // right: the turn goes back
    EXPECT_LE(backoff.wait_until("guesser", true, t1), t1);  // and is spent by a guess
    EXPECT_GT(backoff.wait_until("guesser", true, t1), t1);
    // ...unless its client has shown the right token within the time.
    EXPECT_TRUE(backoff.known_good("owner", t1 + 59s));
    EXPECT_LE(backoff.wait_until("owner", true, t1 + 59s), t1 + 59s);
    EXPECT_FALSE(backoff.known_good("owner", t1 + 60s));
    EXPECT_GT(backoff.wait_until("owner", true, t1 + 60s), t1 + 60s);
    // Its own record still holds it: a guesser behind its address slows everyone there.
    const clock::time_point t2 = t1 + 120s;
    backoff.succeeded("shared", t2);
    for (int f = 0; f < 3; ++f) (void)backoff.failed("shared", t2);
    EXPECT_EQ(backoff.wait_until("shared", true, t2), t2 + 10s);
    // The clients remembered as good are bounded: the one seen longest ago is forgotten.
    backoff.succeeded("third", t2 + 1s);
    backoff.succeeded("fourth", t2 + 2s);
    EXPECT_FALSE(backoff.known_good("shared", t2 + 2s));
    EXPECT_TRUE(backoff.known_good("third", t2 + 2s));
    EXPECT_TRUE(backoff.known_good("fourth", t2 + 2s));
}

// A turn a new client took is given back when its token was right, so that many new clients
// with the right token (the owner's devices, a family behind several addresses) never wait for
// the rate that wrong tokens spend; a wrong token, or a client already known good, gives none.
TEST(SharedBackoff, ARightTokenFromANewClientGivesItsTurnBack) {
    using clock = login_backoff::clock;
    backoff_settings settings;
    settings.free_failures = 100;
    settings.shared_burst = 2;
    settings.shared_interval = 600s;
    login_backoff backoff(settings);
    const clock::time_point t0 = clock::now();
    for (int i = 0; i < 50; ++i) {
        const std::string device = "device" + std::to_string(i);
        ASSERT_LE(backoff.wait_until(device, true, t0), t0) << device;
        backoff.succeeded(device, t0);
    }
    EXPECT_LE(backoff.wait_until("a", true, t0), t0);
    EXPECT_LE(backoff.wait_until("b", true, t0), t0);
    EXPECT_GT(backoff.wait_until("c", true, t0), t0);  // the rate is spent
    (void)backoff.failed("b", t0);                      // a wrong token keeps its turn
    EXPECT_GT(backoff.wait_until("c", true, t0), t0);
    backoff.succeeded("a", t0);  // the right one gives it back
    EXPECT_LE(backoff.wait_until("c", true, t0), t0);
    backoff.succeeded("a", t0);  // known good already: nothing more to give
    EXPECT_GT(backoff.wait_until("d", true, t0), t0);
}

// ---- Churning connections around an honest slow client ----

class Churners : public server_fixture {
  protected:
    Churners() {
        limits.total = 48;  // 8 keys of 8 connections want more
        limits.head_time = 120s;
        limits.body_pace = limits.answer_pace = pace_bounds{0, 120s, 120s};
    }
};

TEST_F(Churners, AnHonestSlowClientKeepsItsPlaceWhileOthersChurn) {
    data_source = echo_source;
    // Eight keys each keep eight idle connections open, opening a new one for each closed.
    std::mutex mutex;
    connections churn;
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 8; ++i) churn.push_back(nullptr);
    }
    repeating churner([&] {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < churn.size(); ++i) {
            if (churn[i] && !churn[i]->closed_by_server(0)) continue;
            churn[i] = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(2, int(i / 8)));
            if (churn[i]->connected()) churn[i]->send("GET /he");
        }
    });
    std::mutex pace_mutex;
    std::condition_variable pace;
    auto pause = [&](std::chrono::milliseconds time) {
        std::unique_lock lock(pace_mutex);
        pace.wait_for(lock, time);  // the slow client's own pace
    };
    struct slow_case {
        std::string name;
        std::vector<std::string> pieces;
        std::chrono::milliseconds between;
        std::string expected_status;
    };
    const std::string upload_head = "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
                                    "\r\nContent-Length: 8216\r\n\r\n";
    std::vector<std::string> upload{upload_head + "datasign=u&26path=/p&26x="};
    for (int i = 0; i < 8; ++i) upload.push_back(std::string(1024, 'x'));
    const slow_case cases[] = {
        {"a head in three pieces", {"GET /hel", "lo?name=s HTTP/1.1\r\n", "\r\n"}, 300ms, "200 OK"},
        {"an upload of 8 KiB at 4 KiB a second", upload, 250ms, "200 OK"},
    };
    for (const slow_case& c : cases) {
        raw_connection slow(port, "127.0.0.1", "127.0.0.240");
        ASSERT_TRUE(slow.connected()) << c.name;
        for (const std::string& piece : c.pieces) {
            pause(c.between);
            if (!slow.send(piece)) break;
        }
        slow.finish_sending();
        EXPECT_EQ(parse_answer(slow.receive_all()).status, c.expected_status) << c.name;
    }
    expect_good_client_served(port, good_token, "churning keys");
}

// ---- A crowd of addresses holding one place each ----

class OnePlaceCrowd : public server_fixture {
  protected:
    OnePlaceCrowd() {
        // 700 client ends and the server's places, with room to spare.
        room_for_crowd_ends();
        limits.total = 400;  // fewer than the crowd's addresses
        limits.head_time = 120s;
        limits.body_pace = limits.answer_pace = pace_bounds{0, 120s, 120s};
    }
    void TearDown() override {
        churner_.reset();
        churn_.clear();
        server_fixture::TearDown();
    }
    // 700 addresses each keep one idle connection open, opening a new one when it is closed.
    void start_churning() {
        churn_.resize(700);
        churner_ = std::make_unique<repeating>([this] {
            for (std::size_t i = 0; i < churn_.size(); ++i) {
                if (churn_[i] && !churn_[i]->closed_by_server(0)) continue;
                churn_[i] = std::make_unique<raw_connection>(
                    port, "127.0.0.1", crowd(11 + int(i / 250), int(i % 250)));
                if (churn_[i]->connected()) churn_[i]->send("GET /he");
            }
            pollfd none{-1, 0, 0};
            (void)::poll(&none, 1, 2);  // the pace of the sweeps
        });
    }

  private:
    connections churn_;
    std::unique_ptr<repeating> churner_;
};

TEST_F(OnePlaceCrowd, SlowRequestsThatMakeProgressOrCarryTheTokenAreNotLetGo) {
    data_source = echo_source;
    start_churning();
    std::mutex pace_mutex;
    std::condition_variable pace;
    auto pause = [&](std::chrono::milliseconds time) {
        std::unique_lock lock(pace_mutex);
        pace.wait_for(lock, time);  // the slow client's own pace
    };
    struct slow_piece {
        std::string bytes;
        std::chrono::milliseconds before;
    };
    const std::string upload_head = "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
                                    "\r\nContent-Length: 8216\r\n\r\n";
    std::vector<slow_piece> upload{{upload_head + "datasign=u&26path=/p&26x=", 0ms}};
    for (int i = 0; i < 8; ++i) upload.push_back({std::string(1024, 'x'), 250ms});
    // The same, silent after its first piece for longer than any idle connection's silence.
    std::vector<slow_piece> paused_upload = upload;
    paused_upload[1].before = 2500ms;
    const struct {
        std::string name;
        std::vector<slow_piece> pieces;
    } cases[] = {
        {"a head in three pieces",
         {{"GET /hel", 0ms}, {"lo?name=s HTTP/1.1\r\n", 300ms}, {"\r\n", 300ms}}},
        {"an upload of 8 KiB in pieces of 1 KiB every 0.25 s", upload},
        {"an upload with the token silent 2.5 s after its first piece", paused_upload},
    };
    for (const auto& c : cases) {
        raw_connection slow(port, "127.0.0.1", "127.0.0.240");
        ASSERT_TRUE(slow.connected()) << c.name;
        for (const slow_piece& piece : c.pieces) {
            pause(piece.before);
            if (!slow.send(piece.bytes)) break;
        }
        slow.finish_sending();
        EXPECT_EQ(parse_answer(slow.receive_all()).status, "200 OK") << c.name;
    }
}

class PacedOnePlaceCrowd : public OnePlaceCrowd {
  protected:
    PacedOnePlaceCrowd() {
        backoff.shared_burst = 2;        // used up before the candidates come
        backoff.shared_interval = 600s;  // no more within the test
        limits.longest_hold = 60s;       // longer than the test looks
    }
};

TEST_F(PacedOnePlaceCrowd, ARequestWaitingItsTurnIsLetGoWhateverItsToken) {
    std::atomic<int> served{0};
    data_source = [&](data_source_request& request, const data_switches& switches) {
        ++served;
        return echo_source(request, switches);
    };
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: spent\r\n\r\n",
                                "127.0.0.1", crowd(14, i))
                      .status,
                  "401 ERROR");
    }
    start_churning();
    // Uploads waiting their turn: sparing the one with the right token would single it out.
    for (const std::string& token : {good_token, std::string("wrong")}) {
        raw_connection waiting(port, "127.0.0.1", "127.0.0.245");
        ASSERT_TRUE(waiting.connected());
        ASSERT_TRUE(waiting.send("POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token +
                                 "\r\nContent-Length: 8216\r\n\r\ndatasign=u&26path=/p&26x="));
        EXPECT_TRUE(waiting.closed_by_server(20000)) << token;
    }
    EXPECT_EQ(served, 0);
}

// ---- Every place busy ----

class FewPlaces : public server_fixture {
  protected:
    FewPlaces() {
        limits.total = 8;
        limits.known_places = 0;     // every place is anyone's here
        limits.request_threads = 8;  // every data request being served reaches the servlet
    }
};

TEST_F(FewPlaces, ANewcomerWaitsWhileEveryPlaceIsServedAndIsAnsweredAfter) {
    gate held;
    data_source = [&](data_source_request& request, const data_switches& switches) {
        held.wait();
        return echo_source(request, switches);
    };
    std::vector<std::future<http_answer>> served;
    for (int i = 0; i < 8; ++i) {
        served.push_back(std::async(std::launch::async, [this, i] {
            return http_exchange(port, thumbnail_request(good_token, "s"), "127.0.0.1",
                                 crowd(3, i));
        }));
    }
    ASSERT_TRUE(held.reached_by(1));
    // Every place holds a request being served (one at the worker, seven waiting for it): each
    // reports its begin before it waits.
    const auto all_in = std::chrono::steady_clock::now() + 20s;
    while (reports().size() < 8 && std::chrono::steady_clock::now() < all_in) {
        std::this_thread::yield();
    }
    ASSERT_EQ(reports().size(), 8u);
    raw_connection newcomer(port, "127.0.0.1", "127.0.0.241");
    ASSERT_TRUE(newcomer.connected());
    ASSERT_TRUE(newcomer.send("GET /hello?name=n HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(newcomer.closed_by_server(500));  // it waits, not reset
    held.open();
    for (auto& answer : served) EXPECT_EQ(answer.get().status, "200 OK");
    EXPECT_EQ(parse_answer(newcomer.receive_all()).raw, hello_answer("n"));
}

TEST_F(FewPlaces, AFloodOfWholeRequestsResetsNoNewcomer) {
    recording_log log;
    // 64 addresses send whole greetings as fast as they are answered, 8 at a time.
    std::atomic<long> flooded{0};
    std::vector<std::unique_ptr<repeating>> flood;
    for (int t = 0; t < 8; ++t) {
        flood.push_back(std::make_unique<repeating>([this, t, &flooded] {
            for (int a = 0; a < 8; ++a) {
                (void)http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n", "127.0.0.1",
                                    crowd(4, t * 8 + a));
                ++flooded;
            }
        }));
    }
    const auto flowing = std::chrono::steady_clock::now() + 20s;
    while (flooded < 200 && std::chrono::steady_clock::now() < flowing) std::this_thread::yield();
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        answered +=
            http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.242").status ==
            "200 OK";
    }
    flood.clear();
    EXPECT_EQ(answered, 100);
    EXPECT_FALSE(log.contains("Too many connections: closed one"));
}

// ---- A low descriptor limit with lingering and idle connections ----

class LowDescriptors : public server_fixture {
  protected:
    LowDescriptors() {
        limits.descriptors = 256;  // room for 192 connections
        limits.head_time = 120s;
    }
};

TEST_F(LowDescriptors, LingeringAndIdleConnectionsStayWithinTheBudget) {
    data_source = echo_source;
    const long resting = descriptor_count();
    // Idle connections from 30 addresses, more than the server has places for...
    connections held;
    for (int a = 0; a < 30; ++a) {
        for (int i = 0; i < 8; ++i) {
            auto c = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(5, a));
            if (c->connected()) c->send("GET /he");
            held.push_back(std::move(c));
        }
    }
    // ...and connections that announce a body too large to be read and stay open, which the
    // server keeps a while after their answer, as their clients may still be sending.
    long most_server_side = 0;
    for (int round = 0; round < 3; ++round) {
        for (int a = 0; a < 40; ++a) {
            for (int i = 0; i < 4; ++i) {
                auto c = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(6, a));
                if (c->connected())
                    c->send("POST /hello HTTP/1.1\r\nContent-Length: 100000\r\n\r\nbody");
                held.push_back(std::move(c));
            }
        }
        // The server's own descriptors: all those open minus the test's client ends.
        most_server_side = std::max(most_server_side,
                                    descriptor_count() - resting - static_cast<long>(held.size()));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(http_exchange(port, thumbnail_request(good_token), "127.0.0.1", "127.0.0.251")
                          .status,
                      "200 OK")
                << round;
        }
        most_server_side = std::max(most_server_side,
                                    descriptor_count() - resting - static_cast<long>(held.size()));
    }
    EXPECT_LE(most_server_side, 192 + 32 + 16);  // with the newcomers waiting for a place
    expect_good_client_served(port, good_token, "lingering and idle");
}

// ---- Clients with the token that read slowly, and data requests in line ----

class SlowReaders : public server_fixture {
  protected:
    SlowReaders() { limits.body_pace = limits.answer_pace = pace_bounds{0, 120s, 120s}; }
};

TEST_F(SlowReaders, NoReaderOrDataRequestInLineKeepsAGreetingWaiting) {
    struct case_ {
        std::string name;
        bool slow_readers;  // else data requests waiting in line for the worker
    };
    for (const case_& c :
         {case_{"slow readers with the token", true}, case_{"data requests in line", false}}) {
        // Requests still queued when the case ends run after it: they hold what they use.
        auto held = std::make_shared<gate>();
        data_source = [held, slow = c.slow_readers](data_source_request& request,
                                                    const data_switches&) {
            if (!slow) held->wait();
            request.datasign = "s";
            request.answer.assign(slow ? 4u << 20 : 10, 'x');
            return 1;
        };
        connections readers;
        for (int i = 0; i < 24; ++i) {
            auto r = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(7, i % 4));
            const int small = 4096;
            ::setsockopt(r->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            ASSERT_TRUE(r->connected()) << c.name;
            ASSERT_TRUE(r->send("POST /fullresolution_image HTTP/1.1\r\noauth_token: " +
                                good_token + "\r\nContent-Length: 10\r\n\r\ndatasign=s"))
                << c.name;
            readers.push_back(std::move(r));
        }
        if (!c.slow_readers) {
            ASSERT_TRUE(held->reached_by(1)) << c.name;
        }
        // A greeting from another address is answered while they hold on (the client gives up
        // after 20 s).
        EXPECT_EQ(
            http_exchange(port, "GET /hello?name=h HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.250")
                .raw,
            hello_answer("h"))
            << c.name;
        held->open();
        readers.clear();
    }
}

class BoundedAnswers : public SlowReaders {
  protected:
    BoundedAnswers() { limits.most_answer_bytes = 6u << 20; }
};

TEST_F(BoundedAnswers, AnswersWaitingForSlowReadersHaveATotal) {
    data_source = [](data_source_request& request, const data_switches& switches) {
        if (request.command != "fullresolution_image") return echo_source(request, switches);
        request.datasign = "s";
        request.answer.assign(4u << 20, 'x');
        return 1;
    };
    // Two readers that take nothing hold 8 MiB of answers, past the total of 6 MiB.
    connections readers;
    for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(10, i));
        const int small = 4096;
        ::setsockopt(r->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(r->connected());
        ASSERT_TRUE(r->send("POST /fullresolution_image HTTP/1.1\r\noauth_token: " + good_token +
                            "\r\nContent-Length: 10\r\n\r\ndatasign=s"));
        // Its answer has begun to arrive: it is the server's to send now.
        pollfd arriving{r->fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&arriving, 1, 30000), 1);
        readers.push_back(std::move(r));
    }
    // A data request now waits for answers to go out; a greeting does not.
    raw_connection later(port, "127.0.0.1", "127.0.0.244");
    ASSERT_TRUE(later.connected());
    ASSERT_TRUE(later.send(thumbnail_request(good_token)));
    later.finish_sending();
    EXPECT_EQ(
        http_exchange(port, "GET /hello?name=h HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.250").raw,
        hello_answer("h"));
    EXPECT_TRUE(later.still_open());
    // Once the readers are gone, it is served.
    for (auto& r : readers) r->abort();
    const http_answer answer = parse_answer(later.receive_all());
    EXPECT_EQ(answer.body, std::string("\x01\x00\x00\x00g", 5) + "thumbnail_image:/p");
}

// ---- Stalled bodies with the token ----

class StalledBodies : public server_fixture {
  protected:
    StalledBodies() {
        limits.most_body_bytes = 16u << 20;
        limits.head_time = 120s;
        limits.body_pace = limits.answer_pace = pace_bounds{0, 120s, 120s};
    }

    // 40 bodies of 4 MiB with the token from 10 addresses, each sent as far as the server
    // takes it and stalled one byte short: 160 MiB if all were kept. Returns once the server
    // takes no more of them.
    connections stall_bodies() {
        const std::string body(4u << 20, 'b');
        const std::string head = "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        connections stalled;
        std::vector<std::size_t> sent;
        for (int i = 0; i < 40; ++i) {
            auto c = std::make_unique<raw_connection>(port, "127.0.0.1", crowd(8, i % 10));
            if (!c->connected() || !c->send(head)) {
                ADD_FAILURE() << "could not connect";
                return stalled;
            }
            stalled.push_back(std::move(c));
            sent.push_back(0);
        }
        for (bool progress = true; progress;) {
            progress = false;
            for (std::size_t i = 0; i < stalled.size(); ++i) {
                const std::string_view rest =
                    std::string_view(body).substr(sent[i], body.size() - 1 - sent[i]);
                const std::size_t n = send_what_goes(*stalled[i], rest);
                sent[i] += n;
                progress = progress || n > 0;
            }
            if (!progress) {
                // Wait for any of them to take more, within a bound.
                std::vector<pollfd> fds;
                for (std::size_t i = 0; i < stalled.size(); ++i) {
                    if (sent[i] + 1 < body.size()) fds.push_back({stalled[i]->fd(), POLLOUT, 0});
                }
                progress = !fds.empty() && ::poll(fds.data(), fds.size(), 1000) > 0;
            }
        }
        // The server takes what it will: wait until the clients' send queues stop shrinking.
        for (long queued = -1, settled = 0; settled < 3;) {
            long now = 0;
            for (const auto& c : stalled) {
                int q = 0;
                if (::ioctl(c->fd(), SIOCOUTQ, &q) == 0) now += q;
            }
            settled = now == queued ? settled + 1 : 0;
            queued = now;
            if (now == 0) break;
            pollfd none{-1, 0, 0};
            (void)::poll(&none, 1, 200);  // the pace of the samples
        }
        return stalled;
    }

    // Sends as much of `bytes` as the connection takes without waiting; how much went.
    static std::size_t send_what_goes(raw_connection& c, std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(c.fd(), bytes.data() + sent, bytes.size() - sent,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }
};

class StalledBodiesKept : public StalledBodies {
  protected:
    StalledBodiesKept() { limits.stalled_body = 120s; }  // none is let go here
};

TEST_F(StalledBodiesKept, TheBodiesArrivingHaveATotal) {
    data_source = echo_source;
    const long resting_kib = resident_kib();
    const connections stalled = stall_bodies();
    EXPECT_LT(resident_kib() - resting_kib, 100 * 1024);
    expect_good_client_served(port, good_token, "stalled bodies kept");
}

TEST_F(StalledBodies, AnHonestUploadGoesThroughBodiesThatStalled) {
    data_source = echo_source;
    const connections stalled = stall_bodies();
    // An honest upload of 1 MiB, sent steadily, is taken (a stalled body gives way) and
    // answered.
    const std::string upload = "datasign=u&26path=/p&26x=" + std::string(1u << 20, 'u');
    const http_answer answer = http_exchange(
        port,
        "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
            "\r\nContent-Length: " + std::to_string(upload.size()) + "\r\n\r\n" + upload,
        "127.0.0.1", "127.0.0.243");
    EXPECT_EQ(answer.status, "200 OK");
    expect_good_client_served(port, good_token, "stalled bodies");
}

// ---- Floods of requests that each log a line ----

TEST_F(ManyGuessers, FloodsLogAFewLinesAndCountTheRest) {
    recording_log log(log_level::info);  // what the program shows
    for (int i = 0; i < 600; ++i) {
        (void)send("GET /thumbnail_image HTTP/1.1\r\n\r\n");  // "501 Not Implemented"
        (void)http_exchange(port, "GET /nowhere%00 HTTP/1.1\r\n\r\n", "127.0.0.1",
                            crowd(9, i % 200));  // a refusal from many addresses
    }
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (const log_entry& entry : log.entries()) {
        ++lines;
        bytes += entry.text.size();
    }
    EXPECT_LT(lines, 120u);
    EXPECT_LT(bytes, 20000u);
    // What was left out is told with the next line of its kind that has room.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!log.contains("more like it were left out") &&
           std::chrono::steady_clock::now() < until) {
        (void)send("GET /thumbnail_image HTTP/1.1\r\n\r\n");
        pollfd none{-1, 0, 0};
        (void)::poll(&none, 1, 100);  // the pace of the asking
    }
    EXPECT_TRUE(log.contains("more like it were left out"));
}

}  // namespace
}  // namespace osb::test
