// The core layer's front end (osb::mongoose_server and its servlets) on loopback, beside the
// running front end with the same login, worker and data source: answers agree but where the
// core layer is meant to differ (lookup by substring, first pair wins, empty name, no
// "Content-Length" for an empty body), and it keeps the running front end's guards.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "server/protocol/name_value_list.h"
#include "server/servlets/core_server.h"
#include "server/servlets/core_servlets.h"
#include "server/servlets/served_routes.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// Data source for these tests. A non-empty body is split into pairs at "&26". The sign becomes the
// "datasign" value and the answer becomes the command, a colon and the "path" value. For example,
// "datasign=s&26path=/a" sent to thumbnail_image gives the sign "s" and the answer
// "thumbnail_image:/a".
int echo(data_source_request& request, const data_switches&) {
    // An empty body returns 0 and leaves the request untouched.
    if (request.body.empty()) return 0;
    name_value_list pairs;
    pairs.parse(request.body, "&26");
    request.datasign = pairs.get("datasign");
    request.answer = request.command + ":" + pairs.get("path");
    return 1;
}

// Both front ends: the fixture's running one on `port`, the core one on `core_port`.
class CoreFront : public server_fixture {
  protected:
    // The fixture's SetUp runs first because it provides the settings, worker and port used below.
    void SetUp() override {
        server_fixture::SetUp();
        data_source = echo;
        authorize.set_settings(settings);
        // The lambda reads `data_source` at every call, so a test that reassigns it after SetUp
        // changes what the core's data servlet does from then on.
        data.set_up(settings, worker, [this](data_source_request& r, const data_switches& s) {
            return data_source(r, s);
        });
        // Each routed servlet is registered on the core server through `add_servlet`, so both
        // front ends serve the same paths.
        add_served_routes<servlet*>(
            [this](servlet* target, const std::string& path) { core->add_servlet(target, path); },
            &hello, &authorize, &data);
        // The options are name/value pairs ending in nullptr. Port 0 lets the system choose a
        // port, which is read back through `port()`.
        const char* const options[] = {"listening_ports", "127.0.0.1:0", "document_root", "/",
                                       "enable_directory_listing", "yes", nullptr};
        ASSERT_TRUE(core->start_with_options(options));
        core_port = core->port();
        ASSERT_GT(core_port, 0);
    }
    void TearDown() override {
        // The core goes first because its data servlet was set up with the fixture's settings and
        // worker, which must not be torn down while it can still serve.
        core.reset();  // stops it, its running requests answered first
        server_fixture::TearDown();
    }

    http_answer core_send(const std::string& request) { return http_exchange(core_port, request); }

    hello_servlet hello;
    authorize_servlet authorize;
    data_source_servlet data;
    // The core is held by pointer so TearDown can destroy it before the fixture's own teardown.
    std::unique_ptr<mongoose_server> core = std::make_unique<mongoose_server>();
    int core_port = 0;
};

std::string token_line(const std::string& token) {
    return "oauth_token: " + token + "\r\n";
}

// A non-empty `head` must end in CRLF. For example, data_post("/x", "ab", "") gives "POST /x
// HTTP/1.1\r\nContent-Length: 2\r\n\r\nab".
std::string data_post(const std::string& path, const std::string& body, const std::string& head) {
    return "POST " + path + " HTTP/1.1\r\n" + head + "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(CoreFront, AnswersAgreeWithTheRunningFrontEndButWhereMeantToDiffer) {
    const std::string good = token_line(good_token);
    struct row {
        std::string request;
        bool same;             // status, headers and body as the running front end's
        std::string expected;  // the core's status and body, when they differ
    };
    // Each row sent where `same` is false expects "status|body" from the core.
    const row rows[] = {
        {"GET /hello?name=Ann HTTP/1.1\r\n\r\n", true, ""},
        {"POST /hello HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 8\r\n\r\nname=Bob",
         true, ""},
        {"GET /hello?name=%3Cb%3E&x HTTP/1.1\r\n\r\n", true, ""},
        {"GET /hello?name=<b>'\" HTTP/1.1\r\n\r\n", true, ""},
        {"GET /hello/ HTTP/1.1\r\n\r\n", true, ""},
        {"GET /nowhere HTTP/1.1\r\n\r\n", true, ""},
        {"GET /authorize HTTP/1.1\r\n" + good + "\r\n", false,
         "200 OK|<html><body><p>Hello , how are you?</p></body></html>"},
        {"GET /authorize?name=Ann HTTP/1.1\r\n" + good + "\r\n", true, ""},
        {"GET /authorize?name=Ann HTTP/1.1\r\noauth_token: x\r\n\r\n", true, ""},
        {"GET /authorize?name=Ann HTTP/1.1\r\n\r\n", true, ""},
        {data_post("/thumbnail_image", "datasign=s&26path=/a", good), true, ""},
        {data_post("/fs_scan_file_list", "datasign=&26path=/a", good), true, ""},
        {data_post("/fs_scan_file_list", "path=/a", good), true, ""},
        {data_post("/thumbnail_image", "datasign=s&26path=/a", "oauth_token: bad\r\n"), true, ""},
        {data_post("/thumbnail_image", "datasign=s&26path=/a", ""), true, ""},
        {"GET /thumbnail_image HTTP/1.1\r\n" + good + "\r\n", true, ""},
        {"POST /thumbnail_image HTTP/1.1\r\n" + good + "Content-Length: 5000000\r\n\r\n", true,
         ""},
        // The greeting without a name, the first of two names, the lookup by substring.
        {"GET /hello HTTP/1.1\r\n\r\n", false,
         "200 OK|<html><body><p>Hello , how are you?</p></body></html>"},
        {"GET /hello?name=A&name=B HTTP/1.1\r\n\r\n", false,
         "200 OK|<html><body><p>Hello A, how are you?</p></body></html>"},
        {"GET / HTTP/1.1\r\n\r\n", false,
         "401 ERROR|<html><body><p>401 ERROR Unauthorized</p></body></html>"},
        {"GET /fs_scan HTTP/1.1\r\n\r\n", false,
         "501 Not Implemented|<html><head><title>501 - Not Implemented</title></head><body><h1>"
         "501 - Not Implemented</h1></body></html>"},
    };
    for (const row& r : rows) {
        // The running front end answers first, then the core gets the identical bytes.
        const http_answer running = send(r.request);
        const http_answer ours = core_send(r.request);
        // An incomplete core answer stops the test, since nothing after it could be compared.
        ASSERT_TRUE(ours.complete) << r.request;
        if (r.same) {
            EXPECT_EQ(ours.status, running.status) << r.request;
            EXPECT_EQ(ours.headers, running.headers) << r.request;
            EXPECT_EQ(ours.body, running.body) << r.request;
        } else {
            EXPECT_EQ(ours.status + "|" + ours.body, r.expected) << r.request;
            // This guards the rows marked as differing: if the two front ends ever came to agree
            // there, the row fails rather than passing unnoticed.
            EXPECT_NE(ours.status + "|" + ours.body, running.status + "|" + running.body);
        }
    }
    // Headers in the order set, "Content-Length" last.
    EXPECT_EQ(core_send("GET /hello?name=Ann HTTP/1.1\r\n\r\n").raw,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 56\r\n\r\n"
              "<html><body><p>Hello Ann, how are you?</p></body></html>");
}

TEST_F(CoreFront, HostileHeadsAreRefusedAsByTheRunningFrontEnd) {
    std::string many = "GET /hello HTTP/1.1\r\n";
    for (int i = 0; i < 65; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    const std::string heads[] = {
        "GET /hello\r\n\r\n",
        "GET /hello HTTP/2.0\r\n\r\n",
        "GET  /hello HTTP/1.1\r\n\r\n",
        "GET /hello HTTP/1.1\r\nNo colon here\r\n\r\n",
        "GET /hello HTTP/1.1\r\nX: a\r\n folded\r\n\r\n",
        "POST /hello HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "POST /hello HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        "GET /hel lo HTTP/1.1\r\n\r\n",
        "GET /hel%00lo HTTP/1.1\r\n\r\n",
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n",
        many + "\r\n",
        // Methods other than GET and POST: the connection is closed unanswered, as by the
        // running front end.
        "PUT /hello HTTP/1.1\r\n\r\n",
        "DELETE /authorize HTTP/1.1\r\n\r\n",
    };
    for (const std::string& head : heads) {
        // Only the first 60 characters go into a failure message, which keeps the 20000-byte path
        // out of the output.
        EXPECT_EQ(core_send(head).raw, send(head).raw) << head.substr(0, 60);
    }
    // Equal raw answers alone could both be empty, so this confirms that at least the first head
    // really gets a 400.
    EXPECT_EQ(core_send(heads[0]).status, "400 ERROR");
}

TEST_F(CoreFront, TheTokenIsCheckedBeforeTheBodyAndAnEmptyLoginNeverAuthorizes) {
    std::atomic<int> calls{0};
    data_source = [&](data_source_request& r, const data_switches& s) {
        ++calls;
        return echo(r, s);
    };
    // A bad token with a huge announced body that never comes: refused at once.
    const http_answer huge = core_send(
        "POST /thumbnail_image HTTP/1.1\r\noauth_token: nope\r\nContent-Length: 999999999\r\n\r\n");
    EXPECT_EQ(huge.status, "401 ERROR");
    settings->set_login({"", ""});
    // Under an empty login, neither a token made from it nor an empty token authorizes.
    for (const std::string& token : {access_token("", ""), std::string()}) {
        EXPECT_EQ(core_send(data_post("/thumbnail_image", "datasign=s&26path=/a",
                                      token_line(token)))
                      .status,
                  "401 ERROR");
        EXPECT_EQ(core_send("GET /authorize HTTP/1.1\r\n" + token_line(token) + "\r\n").status,
                  "401 ERROR");
    }
    settings->set_login({"alice", ""});
    // A user name with an empty password does not authorize either.
    EXPECT_EQ(core_send("GET /authorize HTTP/1.1\r\n" + token_line(access_token("alice", "")) +
                        "\r\n")
                  .status,
              "401 ERROR");
    // None of the refused requests reached the data source.
    EXPECT_EQ(calls.load(), 0);
    // The first of two tokens counts.
    settings->set_login({"alice", "secret"});
    // When a request carries two tokens, only the first is checked: a bad first token refuses even
    // though a good one follows, and the reverse order is accepted.
    EXPECT_EQ(core_send("GET /authorize HTTP/1.1\r\n" + token_line("x") + token_line(good_token) +
                        "\r\n")
                  .status,
              "401 ERROR");
    EXPECT_EQ(core_send("GET /authorize HTTP/1.1\r\n" + token_line(good_token) + token_line("x") +
                        "\r\n")
                  .status,
              "200 OK");
}

TEST_F(CoreFront, DataRequestsRunOneAtATimeOnTheWorker) {
    // `inside` counts the calls running right now, and `most` keeps the highest count ever seen.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::set<std::thread::id> threads;  // touched only on the worker
    data_source = [&](data_source_request& request, const data_switches& switches) {
        const int now = ++inside;
        int seen = most.load();
        // On failure, `compare_exchange_weak` reloads `seen`, so the loop ends once `most` holds
        // at least `now` or the store succeeds.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The set has no lock. This is only sound while every call runs on the one worker thread,
        // which is what the test asserts.
        threads.insert(std::this_thread::get_id());
        std::this_thread::sleep_for(15ms);  // widens any overlap; no timing is checked
        --inside;
        return echo(request, switches);
    };
    constexpr int clients = 8;
    std::vector<http_answer> answers(clients);
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) {
        senders.emplace_back([&, i] {
            answers[i] = core_send(data_post("/thumbnail_image",
                                             "datasign=c" + std::to_string(i) + "&26path=/" +
                                                 std::to_string(i),
                                             token_line(good_token)));
        });
    }
    for (auto& s : senders) s.join();
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(answers[i].status, "200 OK") << i;
        // The four-byte prefix is the sign's length: "c0" has two bytes, hence 2, followed by the
        // sign and then the answer.
        EXPECT_EQ(answers[i].body, std::string("\x02\x00\x00\x00", 4) + "c" +
                                       std::to_string(i) + "thumbnail_image:/" +
                                       std::to_string(i));
    }
    // A peak of 1 means no two calls overlapped, and a single thread id means they all ran on the
    // same thread.
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(threads.size(), 1u);
}

// A servlet whose GET handler always throws.
class throwing_servlet : public kv_servlet {
  public:
    void do_get(servlet_request&, servlet_response&) override { throw std::runtime_error("x"); }
};

TEST_F(CoreFront, AnExceptionEndsItsRequestWithBadRequest) {
    throwing_servlet thrower;
    core->add_servlet(&thrower, "/throw");
    const http_answer thrown = core_send("GET /throw HTTP/1.1\r\n\r\n");
    // The exception becomes a 400 with the standard error page.
    EXPECT_EQ(thrown.status, "400 ERROR");
    EXPECT_EQ(thrown.body, "<html><body><p>400 ERROR Bad Request</p></body></html>");
    // Removing the servlet leaves the core's routes as SetUp made them for the rest of the test.
    core->remove_servlet("/throw");

    // The sign and answer are set before the throw, yet the request still ends in 400.
    data_source = [](data_source_request& r, const data_switches&) -> int {
        r.datasign = "half";
        r.answer = "done";
        throw std::runtime_error("broken");
    };
    EXPECT_EQ(core_send(data_post("/thumbnail_image", "datasign=s", token_line(good_token))).status,
              "400 ERROR");
    // The server goes on.
    data_source = echo;
    EXPECT_EQ(core_send(data_post("/thumbnail_image", "datasign=s&26path=/b",
                                  token_line(good_token)))
                  .status,
              "200 OK");
}

TEST_F(CoreFront, TheSignIsFramedByteForByte) {
    data_source = [](data_source_request& r, const data_switches&) {
        // The sign holds a NUL byte, so any framing that treated it as a C string would cut it
        // short.
        r.datasign = std::string("a\0b", 3);
        r.answer = "x";
        return 1;
    };
    // The sign keeps all 3 bytes: a 4-byte length of 3, then "a\0b", then the answer "x", 8 bytes
    // in all.
    EXPECT_EQ(core_send(data_post("/thumbnail_image", "datasign=s", token_line(good_token))).body,
              std::string("\x03\x00\x00\x00" "a\0b" "x", 8));
}

TEST(CoreServer, LookupSerialisingAndLifetime) {
    // A server that never started reports port 0.
    mongoose_server never_started;  // destroyed without a web server: nothing to stop
    EXPECT_EQ(never_started.port(), 0);
    hello_servlet hello;
    authorize_servlet authorize;
    data_source_servlet data;
    mongoose_server server;
    server.add_servlet(&hello, "/hello");
    server.add_servlet(&authorize, "/authorize");
    server.add_servlet(&data, "/fs_scan_file_list");
    server.add_servlet(&data, "/fs_scan_folder_list");
    // A lookup succeeds when its text occurs within a registered path, as "/fs_scan" does in
    // "/fs_scan_file_list". "/hello/" and "/Hello" occur in none, so case counts.
    EXPECT_EQ(server.find_servlet("/hello"), &hello);
    EXPECT_EQ(server.find_servlet("/"), &authorize);
    EXPECT_EQ(server.find_servlet("/fs_scan"), &data);
    EXPECT_EQ(server.find_servlet("/hello/"), nullptr);
    EXPECT_EQ(server.find_servlet("/Hello"), nullptr);
    server.remove_servlet("/hello");
    EXPECT_EQ(server.find_servlet("/hello"), nullptr);
    // A null entry added at "/" does not hide the authorize servlet from that lookup.
    server.add_servlet(nullptr, "/");
    EXPECT_EQ(server.find_servlet("/"), &authorize);  // an empty entry is passed over

    servlet_response response;
    response.status = "204 Nothing";
    std::string bytes;
    response.serialize(bytes);
    // With no headers and no body, the output has no "Content-Length" line.
    EXPECT_EQ(bytes, "HTTP/1.1 204 Nothing\r\n\r\n");
    response.add_header("X", "1");
    response.add_header("X", "2");
    response.set_body("abc");
    response.serialize(bytes);
    // Repeated header names are kept in the order added, and "Content-Length" is appended last
    // from the body size.
    EXPECT_EQ(bytes, "HTTP/1.1 204 Nothing\r\nX: 1\r\nX: 2\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(response.header_name(1), "X");
    EXPECT_EQ(response.header_value(1), "2");
    // An index past the last header gives an empty name.
    EXPECT_EQ(response.header_name(2), "");
    const servlet_response copy(response);
    EXPECT_EQ(copy.body_text(), "abc");
    EXPECT_TRUE(response.raw.assign(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("RAW"), 3)));
    response.serialize(bytes);
    // Once raw bytes are assigned, serialize emits only those bytes, in place of the status,
    // headers and body.
    EXPECT_EQ(bytes, "RAW");

    // A port taken by another server cannot be listened on twice.
    ASSERT_TRUE(server.start_with_options(
        std::array<const char*, 3>{"listening_ports", "127.0.0.1:0", nullptr}.data()));
    mongoose_server second;
    // The second server asks for the first one's port exactly, and it fails to start.
    EXPECT_FALSE(second.start_with_options(
        std::array<const char*, 3>{"listening_ports",
                                   ("127.0.0.1:" + std::to_string(server.port())).c_str(),
                                   nullptr}
            .data()));
    // Null options fail as well, and the port stays 0.
    EXPECT_FALSE(second.start_with_options(nullptr));
    EXPECT_EQ(second.port(), 0);
}

}  // namespace
}  // namespace osb::test
