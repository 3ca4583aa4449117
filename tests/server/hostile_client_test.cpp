// The HTTP server as a hostile client meets it, over loopback: pipelined requests, lengths and
// transfer codings that could frame a request two ways, heads at and over their limits, clients
// that half-close, never read their answer or reset it halfway, other methods, long and
// absolute targets, and keep-alive asked for. Every connection carries one request and is
// closed after its answer, whatever the client asked.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log_recorder.h"
#include "server/protocol/name_value_list.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// Sends the bytes without ending the sending side (as a client that wants more answers does)
// and reads until the server ends the connection; `reset` tells how it ended.
std::string exchange_kept_open(int port, const std::string& bytes, bool& reset) {
    raw_connection connection(port);
    if (!connection.connected() || !connection.send(bytes)) return {};
    return connection.receive_all(&reset);
}

class HostileClients : public server_fixture {
  protected:
    std::string data_request(const std::string& body) const {
        return "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(HostileClients, PipelinedRequestsGetTheFirstAnswerAndAnOrderlyClose) {
    data_source = echo_source;
    struct row {
        std::string bytes;
        std::string answer;
    } rows[] = {
        {"GET /hello?name=a HTTP/1.1\r\n\r\nGET /hello?name=b HTTP/1.1\r\n\r\n", hello_answer("a")},
        {"GET /hello?name=a HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET /hello?name=b HTTP/1.1\r\n\r\n",
         hello_answer("a")},
        {"POST /hello HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 6\r\n\r\nname=aGET /hello?name=b HTTP/1.1\r\n\r\n",
         hello_answer("a")},
        {"GET /nothing HTTP/1.1\r\n\r\nGET /hello HTTP/1.1\r\n\r\n",
         send("GET /nothing HTTP/1.1\r\n\r\n").raw},
        {"GET /hello%00 HTTP/1.1\r\n\r\nGET /hello HTTP/1.1\r\n\r\n", bad_request},
    };
    for (const row& r : rows) {
        bool reset = true;
        EXPECT_EQ(exchange_kept_open(port, r.bytes, reset), r.answer) << r.bytes;
        EXPECT_FALSE(reset) << r.bytes;
    }
}

TEST_F(HostileClients, ARequestSentWhileTheFirstIsServedIsDroppedWithoutAReset) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    data_source = [&](data_source_request& request, const data_switches& switches) {
        entered.set_value();
        released.wait_for(20s);
        return echo_source(request, switches);
    };
    raw_connection client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(data_request("datasign=s&26path=/first")));
    ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
    // The second request waits in the socket while the first is on the worker.
    ASSERT_TRUE(client.send(data_request("datasign=s&26path=/second")));
    release.set_value();
    bool reset = true;
    const http_answer answer = parse_answer(client.receive_all(&reset));
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body, std::string("\x01\x00\x00\x00s", 5) + "thumbnail_image:/first");
    EXPECT_FALSE(reset);
}

TEST_F(HostileClients, LengthsAndCodingsThatCouldFrameARequestTwoWaysAreRefused) {
    data_source = echo_source;
    const std::string post = "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token + "\r\n";
    const std::string smuggled = "GET /hello?name=smuggled HTTP/1.1\r\n\r\n";
    for (std::string framing :
         {"Content-Length: 20\r\nContent-Length: 21\r\n", "Content-Length: 20, 20\r\n",
          "Content-Length: 20\r\nTransfer-Encoding: chunked\r\n",
          "Transfer-Encoding: chunked\r\nContent-Length: 20\r\n", "Transfer-Encoding: chunked\r\n",
          "transfer-encoding: CHUNKED\r\n", "Transfer-Encoding: identity\r\n",
          "Transfer-Encoding: gzip, chunked\r\n", "Transfer-Encoding:\r\n",
          "Content-Length : 20\r\n", "Content-Length:\r\n", "Content-Length: 0x14\r\n"}) {
        const std::string request =
            post + framing + "\r\n14\r\ndatasign=s&26path=/p\r\n0\r\n\r\n" + smuggled;
        bool reset = true;
        EXPECT_EQ(exchange_kept_open(port, request, reset), bad_request) << framing;
        EXPECT_FALSE(reset) << framing;
    }
    // The same length twice is one length.
    const http_answer twice = send(post + "Content-Length: 20\r\nContent-Length: 20\r\n\r\n" +
                                   "datasign=s&26path=/p" + smuggled);
    EXPECT_EQ(twice.status, "200 OK");
    EXPECT_EQ(twice.body, std::string("\x01\x00\x00\x00s", 5) + "thumbnail_image:/p");
}

TEST_F(HostileClients, HeadsAtTheirLimitsAreServedAndBeyondThemRefused) {
    // 64 header lines are served, 65 refused.
    std::string headers;
    for (int i = 0; i < 63; ++i) headers += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(send("GET /hello?name=h HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n").raw,
              hello_answer("h"));
    EXPECT_EQ(send("GET /hello HTTP/1.1\r\nHost: x\r\nX-64: v\r\n" + headers + "\r\n").raw,
              bad_request);
    // A head of 16384 bytes is served, one byte more refused, however it is made up.
    const std::string start = "GET /hello?name=l HTTP/1.1\r\nX: ";
    const std::string fill(16384 - start.size() - 4, 'a');
    EXPECT_EQ(send(start + fill + "\r\n\r\n").raw, hello_answer("l"));
    for (std::string over : {start + fill + "a\r\n\r\n", "GET /" + std::string(16400, 'p') +
                                                             " HTTP/1.1\r\n\r\n",
                             "GET /hello HTTP/1.1\r\n" + std::string(20000, 'X'),
                             std::string(20000, '\n'), "GET /hello HTTP/1.1\r\n" + headers +
                                                           std::string(1000, ' ') + "\r\n" +
                                                           headers + std::string(16384, 'Y')}) {
        bool reset = true;
        EXPECT_EQ(exchange_kept_open(port, over, reset), bad_request) << over.substr(0, 40);
        EXPECT_FALSE(reset) << over.substr(0, 40);
    }
    EXPECT_EQ(reports().size(), 4u);  // only the two greetings reached a servlet
}

TEST_F(HostileClients, AClientThatHalfClosesGetsItsAnswer) {
    data_source = echo_source;
    for (bool with_body : {false, true}) {
        raw_connection client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(with_body ? data_request("datasign=h&26path=/half")
                                          : "GET /hello?name=half HTTP/1.1\r\n\r\n"));
        client.finish_sending();
        bool reset = true;
        const http_answer answer = parse_answer(client.receive_all(&reset));
        EXPECT_EQ(answer.status, "200 OK") << with_body;
        EXPECT_EQ(answer.body, with_body ? std::string("\x01\x00\x00\x00h", 5) +
                                               "thumbnail_image:/half"
                                         : "<html><body><p>Hello half, how are you?</p></body></html>");
        EXPECT_FALSE(reset) << with_body;
    }
    // Half-closed before the head ends: nothing to answer, and the connection is closed.
    raw_connection early(port);
    ASSERT_TRUE(early.connected());
    early.send("GET /hello HTTP/1.1\r\n");
    early.finish_sending();
    EXPECT_EQ(early.receive_all(), "");
}

TEST_F(HostileClients, KeepAliveAskedForStillClosesAfterTheAnswer) {
    for (std::string request :
         {"GET /hello?name=k HTTP/1.1\r\nConnection: keep-alive\r\n\r\n",
          "GET /hello?name=k HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
          "GET /hello?name=k HTTP/1.1\r\nConnection: close\r\n\r\n",
          "GET /hello?name=k HTTP/1.1\r\n\r\n"}) {
        bool reset = true;
        EXPECT_EQ(exchange_kept_open(port, request, reset), hello_answer("k")) << request;
        EXPECT_FALSE(reset) << request;
    }
}

TEST_F(HostileClients, OtherMethodsAndTargetsGetNoServletsAnswer) {
    // Other methods on a servlet's path: closed unanswered; a method that is no token: refused.
    for (std::string method : {"HEAD", "get", "Get", "TRACE", "CONNECT", "BREW"}) {
        bool reset = true;
        EXPECT_EQ(exchange_kept_open(port, method + " /hello HTTP/1.1\r\n\r\n", reset), "")
            << method;
        EXPECT_FALSE(reset) << method;
    }
    EXPECT_EQ(send("G(T /hello HTTP/1.1\r\n\r\n").raw, bad_request);
    // Targets that are not a path, or a path nobody serves, are not found.
    const std::string not_found = send("GET /nothing HTTP/1.1\r\n\r\n").raw;
    ASSERT_NE(not_found.find("404 Not Found"), std::string::npos);
    recording_log log;
    for (std::string target : {std::string("http://localhost/hello"), std::string("HTTP://x:1/hello?name=a"), std::string("*"),
                               std::string("localhost:80"), "/" + std::string(16000, 'p')}) {
        EXPECT_EQ(send("GET " + target + " HTTP/1.1\r\n\r\n").raw, not_found) << target.size();
    }
    EXPECT_TRUE(reports().empty());
    // A refused long target is logged shortened.
    EXPECT_EQ(send("GET /" + std::string(16000, 'q') + "%00 HTTP/1.1\r\n\r\n").raw, bad_request);
    for (const log_entry& entry : log.entries()) EXPECT_LT(entry.text.size(), 400u);
}

class NonReaders : public server_fixture {
  protected:
    NonReaders() {
        limits.per_address = 1;
        // Quick to give up an answer its client takes nothing of.
        limits.answer_pace = pace_bounds{1u << 20, 500ms, 1s};
        limits.token_answer_pace = pace_bounds{0, 0ms, 1s};
    }
};

TEST_F(NonReaders, AnAnswerNobodyReadsIsAbandonedAndItsConnectionReset) {
    data_source = [](data_source_request& request, const data_switches&) {
        request.datasign = "s";
        request.answer.assign(16u << 20, 'x');
        return 1;
    };
    raw_connection stuck(port);
    ASSERT_TRUE(stuck.connected());
    ASSERT_TRUE(stuck.send("POST /fullresolution_image HTTP/1.1\r\noauth_token: " + good_token +
                           "\r\nContent-Length: 10\r\n\r\ndatasign=s"));
    // Not read at all: the server gives the answer up after its deadline and drops what it
    // still holds for the client with a reset rather than keeping it queued.
    EXPECT_TRUE(stuck.reset_while_unread(30000));
    // Its place is free again: the one connection this address may hold is served.
    EXPECT_EQ(send("GET /hello?name=n HTTP/1.1\r\n\r\n").raw, hello_answer("n"));
}

TEST_F(NonReaders, AClientThatResetsHalfwayThroughItsAnswerFreesItsPlace) {
    data_source = [](data_source_request& request, const data_switches&) {
        request.datasign = "s";
        request.answer.assign(16u << 20, 'x');
        return 1;
    };
    for (int round = 0; round < 3; ++round) {
        // Each round from an address of its own, which holds at most one connection.
        const std::string from = "127.0.0." + std::to_string(10 + round);
        raw_connection client(port, "127.0.0.1", from);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("POST /fullresolution_image HTTP/1.1\r\noauth_token: " +
                                good_token + "\r\nContent-Length: 10\r\n\r\ndatasign=s"));
        char some[1000];
        ASSERT_GT(::recv(client.fd(), some, sizeof some, MSG_WAITALL), 0);
        client.abort();
        // The server sees the reset when it next writes; the address is served once it has.
        http_answer next;
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (next.status != "200 OK" && std::chrono::steady_clock::now() < give_up) {
            next = http_exchange(port, "GET /hello?name=r HTTP/1.1\r\n\r\n", "127.0.0.1", from);
        }
        EXPECT_EQ(next.raw, hello_answer("r")) << round;
    }
}

class PatientServer : public server_fixture {
  protected:
    PatientServer() { limits.body_pace = limits.answer_pace = pace_bounds{0, 120s, 120s}; }
};

TEST_F(PatientServer, StoppingWaitsForNoClientThatDoesNotRead) {
    data_source = [](data_source_request& request, const data_switches&) {
        request.datasign = "s";
        request.answer.assign(16u << 20, 'x');
        return 1;
    };
    raw_connection stuck(port);
    ASSERT_TRUE(stuck.connected());
    ASSERT_TRUE(stuck.send("POST /fullresolution_image HTTP/1.1\r\noauth_token: " + good_token +
                           "\r\nContent-Length: 10\r\n\r\ndatasign=s"));
    // The answer has begun to arrive: the server is writing it, and the client reads no more.
    pollfd arriving{stuck.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&arriving, 1, 30000), 1);
    // Its deadline is two minutes away; the stop does not wait for it (the bound is generous).
    auto stopped = std::async(std::launch::async, [this] { server.reset(); });
    EXPECT_EQ(stopped.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(stuck.reset_while_unread(30000));
}

}  // namespace
}  // namespace osb::test
