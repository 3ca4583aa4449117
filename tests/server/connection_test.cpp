// The HTTP server's connections as a hostile or unlucky client meets them, over loopback:
// heads that trickle in or never end, bodies shorter than announced, too many connections from
// one address, an encoded NUL in the path, IPv6, and the log line of a refused request.
#include <gtest/gtest.h>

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
#include "server/protocol/name_value_list.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// The loopback address of attacker number i, away from the good client's 127.0.0.1.
std::string attacker_address(int i) {
    return "127.0.1." + std::to_string(i % 10 + 1);
}

// Connections that hold the server: some send their head one byte at a time, some send a short
// body after announcing a long one. A thread sends each trickler its next byte every 2 s.
class attackers {
  public:
    attackers(int port, int tricklers, int short_bodies, const std::string& token) {
        const std::string head = "GET /hello?name=slow HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int i = 0; i < tricklers; ++i) {
            slow_.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", attacker_address(i)));
        }
        for (int i = 0; i < short_bodies; ++i) {
            auto c = std::make_unique<raw_connection>(port, "127.0.0.1", attacker_address(i + 5));
            c->send("POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token +
                    "\r\nContent-Length: 10240\r\n\r\ndatasign=s");
            short_.push_back(std::move(c));
        }
        trickle_ = std::thread([this, head] {
            std::unique_lock lock(mutex_);
            for (std::size_t at = 0; at + 4 < head.size() && !done_; ++at) {
                for (auto& c : slow_) c->send(head.substr(at, 1));
                stop_.wait_for(lock, 2s, [this] { return done_; });
            }
        });
    }
    ~attackers() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        stop_.notify_all();
        trickle_.join();
    }
    bool all_connected() const {
        for (auto& c : slow_)
            if (!c->connected()) return false;
        for (auto& c : short_)
            if (!c->connected()) return false;
        return true;
    }
    std::vector<std::unique_ptr<raw_connection>>& slow() { return slow_; }
    std::vector<std::unique_ptr<raw_connection>>& short_bodies() { return short_; }

  private:
    std::vector<std::unique_ptr<raw_connection>> slow_, short_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool done_ = false;
    std::thread trickle_;
};

class Connections : public server_fixture {};

TEST_F(Connections, SlowHeadsAndShortBodiesKeepNoGoodClientWaiting) {
    data_source = echo_source;
    attackers held(port, 50, 10, good_token);
    ASSERT_TRUE(held.all_connected());
    for (int round = 0; round < 3; ++round) {
        http_answer hello = send("GET /hello?name=good HTTP/1.1\r\n\r\n");
        EXPECT_EQ(hello.status, "200 OK") << round;
        http_answer thumbnail = post_data("/thumbnail_image", "datasign=g&26path=/p" +
                                                                  std::to_string(round));
        EXPECT_EQ(thumbnail.status, "200 OK") << round;
        EXPECT_EQ(thumbnail.body, std::string("\x01\x00\x00\x00g", 5) + "thumbnail_image:/p" +
                                      std::to_string(round));
    }
    // The server closes them all in the end: the heads after 10 s, the bodies after theirs
    // (generous bounds: the pass condition is that they are closed, not when).
    for (auto& c : held.slow()) EXPECT_TRUE(c->closed_by_server(60000));
    for (auto& c : held.short_bodies()) EXPECT_TRUE(c->closed_by_server(60000));
    EXPECT_EQ(send("GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");
}

class LimitedConnections : public server_fixture {
  protected:
    LimitedConnections() {
        limits.per_address = 4;
        limits.head_time = 120s;     // nothing here is closed for being slow
        limits.request_threads = 4;  // every data request being served reaches the servlet
    }
};

TEST_F(LimitedConnections, AClientAtItsBoundLetsGoOfItsOldestConnectionStillSending) {
    recording_log log;
    std::vector<std::unique_ptr<raw_connection>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<raw_connection>(port));
        ASSERT_TRUE(idle.back()->connected());
        idle.back()->send("GET /he");
    }
    // Beyond the bound, each newcomer from the same address takes the place of the oldest
    // connection of that address still sending its head...
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<raw_connection>(port));
        ASSERT_TRUE(idle.back()->connected());
        idle.back()->send("GET /he");
        EXPECT_TRUE(idle[i]->closed_by_server(20000)) << i;
    }
    EXPECT_TRUE(log.contains("Too many connections from one client: let go of the oldest one "
                             "still sending from 127.0.0.1"));
    // ...while another address is served and the newer ones stay open.
    EXPECT_EQ(http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.9").status,
              "200 OK");
    for (std::size_t i = 3; i < idle.size(); ++i) EXPECT_TRUE(idle[i]->still_open()) << i;
    // A connection that finishes its head is answered, and frees its place.
    idle[3]->send("llo HTTP/1.1\r\n\r\n");
    idle[3]->finish_sending();
    EXPECT_EQ(parse_answer(idle[3]->receive_all()).status, "200 OK");
    idle.clear();
    // Once the server has seen them go, the address is served again.
    http_answer again;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (again.status != "200 OK" && std::chrono::steady_clock::now() < give_up) {
        again = send("GET /hello HTTP/1.1\r\n\r\n");
    }
    EXPECT_EQ(again.status, "200 OK");
}

TEST_F(LimitedConnections, AClientWhosePlacesAreAllBeingServedIsRefused) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> inside{0};
    data_source = [&](data_source_request& request, const data_switches& switches) {
        if (++inside == 1) entered.set_value();
        released.wait_for(20s);
        return echo_source(request, switches);
    };
    // Four data requests whole and served (one on the worker, three waiting for it).
    std::vector<std::future<http_answer>> served;
    for (int i = 0; i < 4; ++i) {
        served.push_back(std::async(std::launch::async, [this] {
            return post_data("/thumbnail_image", "datasign=s&26path=/p");
        }));
    }
    ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
    // All four have reached the servlet (each reports its begin before it waits).
    const auto all_in = std::chrono::steady_clock::now() + 20s;
    while (reports().size() < 4 && std::chrono::steady_clock::now() < all_in) {
        std::this_thread::yield();
    }
    ASSERT_EQ(reports().size(), 4u);
    // None of them can make way: the newcomer, which sends nothing, is closed (once all four
    // are counted, and once its first bytes are due).
    recording_log log;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!log.contains("Too many connections: closed one from 127.0.0.1") &&
           std::chrono::steady_clock::now() < give_up) {
        raw_connection extra(port);
        ASSERT_TRUE(extra.connected());
        extra.closed_by_server(5000);
    }
    EXPECT_TRUE(log.contains("Too many connections: closed one from 127.0.0.1"));
    release.set_value();
    for (auto& answer : served) EXPECT_EQ(answer.get().status, "200 OK");
}

class QuickHeads : public server_fixture {
  protected:
    QuickHeads() { limits.head_time = 300ms; }
};

TEST_F(QuickHeads, AHeadNotSentInTimeIsClosedUnanswered) {
    for (std::string start : {std::string(), std::string("GET /hello HTTP/1.1\r\nHost:"),
                              std::string("\r\n")}) {
        raw_connection slow(port);
        ASSERT_TRUE(slow.connected());
        if (!start.empty()) slow.send(start);
        EXPECT_TRUE(slow.closed_by_server(20000)) << start;
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(send("GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");
}

TEST_F(Connections, AnEncodedNulInThePathIsABadRequest) {
    data_source = echo_source;
    for (std::string target : {"/hello%00.txt", "/hello%00", "/%00", "/thumbnail_image%00x",
                               "/hello/%2e%2e/hello%00"}) {
        EXPECT_EQ(send("GET " + target + " HTTP/1.1\r\n\r\n").raw, bad_request) << target;
        EXPECT_EQ(post_data(target, "datasign=s&26path=/p").raw, bad_request) << target;
    }
    EXPECT_TRUE(reports().empty());
    // An escaped percent sign is no NUL: the path "/hello%00" is simply not there.
    EXPECT_EQ(send("GET /hello%2500 HTTP/1.1\r\n\r\n").status, "404 Not Found");
    // In the query string, nothing is decoded.
    EXPECT_EQ(send("GET /hello?name=a%00b HTTP/1.1\r\n\r\n").body,
              "<html><body><p>Hello a%00b, how are you?</p></body></html>");
}

TEST_F(Connections, MalformedHeadsAreBadRequests) {
    for (std::string head :
         {"GET /hello\r\n\r\n", "GET /hello HTTP/2.0\r\n\r\n", "GET  /hello HTTP/1.1\r\n\r\n",
          "GET /hello HTTP/1.1\r\nNo colon here\r\n\r\n",
          "GET /hello HTTP/1.1\r\nX: a\r\n folded\r\n\r\n",
          "POST /hello HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
          "POST /hello HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
          "GET /hel lo HTTP/1.1\r\n\r\n"}) {
        EXPECT_EQ(send(head).raw, bad_request) << head;
    }
    std::string many = "GET /hello HTTP/1.1\r\n";
    for (int i = 0; i < 65; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(send(many + "\r\n").raw, bad_request);
    // Dot segments and repeated "/" go before the lookup; bare line feeds end lines too.
    EXPECT_EQ(send("GET /x/../hello HTTP/1.1\r\n\r\n").status, "200 OK");
    EXPECT_EQ(send("GET //hello HTTP/1.1\r\n\r\n").status, "200 OK");
    EXPECT_EQ(send("GET /./hello HTTP/1.1\r\n\r\n").status, "200 OK");
    EXPECT_EQ(send("GET /../hello HTTP/1.1\r\n\r\n").status, "200 OK");
    EXPECT_EQ(send("GET /hello/. HTTP/1.1\r\n\r\n").status, "404 Not Found");
    EXPECT_EQ(send("\r\nGET /hello HTTP/1.0\n\n").status, "200 OK");
    EXPECT_EQ(send("GET http://x/hello HTTP/1.1\r\n\r\n").status, "404 Not Found");
}

TEST_F(Connections, RefusalsAreLoggedWithAddressAndPathAtMostOnceASecond) {
    recording_log log;
    const auto start = std::chrono::steady_clock::now();
    constexpr int refused = 6;
    for (int i = 0; i < refused; ++i) {
        EXPECT_EQ(send("GET /authorize HTTP/1.1\r\noauth_token: wrong\r\n\r\n").status,
                  "401 ERROR");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int lines = 0;
    for (const log_entry& entry : log.entries()) {
        if (entry.text.find("Refused 127.0.0.1 with 401 ERROR for /authorize") != std::string::npos)
            ++lines;
    }
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, static_cast<int>(seconds) + 1);
    // Another address has its own second; a bad request names its path.
    EXPECT_EQ(http_exchange(port, "GET /hello%00.txt HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.3")
                  .status,
              "400 ERROR");
    EXPECT_TRUE(log.contains("Refused 127.0.0.3 with 400 ERROR for /hello%00.txt"));
    EXPECT_EQ(http_exchange(port, "POST /thumbnail_image HTTP/1.1\r\nContent-Length: 1\r\n\r\nx",
                            "127.0.0.1", "127.0.0.4")
                  .status,
              "401 ERROR");
    EXPECT_TRUE(log.contains("Refused 127.0.0.4 with 401 ERROR for /thumbnail_image"));
}

TEST_F(Connections, AClientThatAsksToContinueIsToldToSendItsBody) {
    data_source = echo_source;
    raw_connection client(port);
    ASSERT_TRUE(client.connected());
    const std::string body = "datasign=e&26path=/c";
    ASSERT_TRUE(client.send("POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
                            "\r\nExpect: 100-continue\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n"));
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    std::string got(interim.size(), '\0');
    std::size_t have = 0;
    while (have < got.size()) {
        const ssize_t n = ::recv(client.fd(), got.data() + have, got.size() - have, 0);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, interim);
    ASSERT_TRUE(client.send(body));
    client.finish_sending();
    const http_answer answer = parse_answer(client.receive_all());
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body, std::string("\x01\x00\x00\x00", 4) + "ethumbnail_image:/c");
}

class DualStack : public server_fixture {
  protected:
    DualStack() { listening = "[::]:0"; }
};

TEST_F(DualStack, AnswersOverIPv6AndIPv4OnOneSocket) {
    data_source = echo_source;
    for (std::string host : {"::1", "127.0.0.1"}) {
        http_answer hello = http_exchange(port, "GET /hello?name=v HTTP/1.1\r\n\r\n", host);
        EXPECT_EQ(hello.status, "200 OK") << host;
        EXPECT_EQ(hello.body, "<html><body><p>Hello v, how are you?</p></body></html>");
    }
    recording_log log;
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\n\r\n", "::1").status, "401 ERROR");
    EXPECT_TRUE(log.contains("Refused ::1 with 401 ERROR for /authorize"));
}

class DualStackLimited : public server_fixture {
  protected:
    DualStackLimited() {
        listening = "[::]:0";
        limits.per_address = 2;
        limits.head_time = 120s;  // nothing here is closed for being slow
    }
};

TEST_F(DualStackLimited, IPv6AndMappedIPv4ClientsAreCountedApart) {
    // Each client fills its own bound: ::1 (counted by its /64 network), 127.0.0.1 and
    // 127.0.0.2 (arriving mapped into IPv6, counted by their IPv4 addresses).
    recording_log log;
    std::vector<std::unique_ptr<raw_connection>> idle;
    for (std::string host : {"::1", "127.0.0.1"}) {
        for (int i = 0; i < 2; ++i) {
            idle.push_back(std::make_unique<raw_connection>(port, host));
            ASSERT_TRUE(idle.back()->connected()) << host;
            idle.back()->send("GET /he");
        }
        // One more from the same client: its oldest makes way.
        auto extra = std::make_unique<raw_connection>(port, host);
        ASSERT_TRUE(extra->connected()) << host;
        extra->send("GET /he");
        EXPECT_TRUE(idle[idle.size() - 2]->closed_by_server(20000)) << host;
        EXPECT_TRUE(log.contains("Too many connections from one client: let go of the oldest "
                                 "one still sending from " + host))
            << host;
        idle.erase(idle.end() - 2);
        idle.push_back(std::move(extra));
    }
    EXPECT_EQ(http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.2").status,
              "200 OK");
    for (auto& c : idle) EXPECT_TRUE(c->still_open());
}

TEST(MongooseServerListening, EveryAddressFormListensOrFailsCleanly) {
    for (std::string spec : {"127.0.0.1:0", "[::1]:0", "127.0.0.1:0,[::1]:0", "0"}) {
        MongooseServer server(spec);
        EXPECT_TRUE(server.start()) << spec;
        EXPECT_GT(server.port(), 0) << spec;
    }
    for (std::string spec : {"", "x", "127.0.0.1", "[::1]", "1.2.3.4.5:80", "[zz]:80",
                             "127.0.0.1:70000", "127.0.0.1:-1"}) {
        MongooseServer server(spec);
        EXPECT_FALSE(server.start()) << spec;
        EXPECT_EQ(server.port(), 0) << spec;
    }
}

}  // namespace
}  // namespace osb::test
