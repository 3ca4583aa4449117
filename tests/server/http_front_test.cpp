// End to end over loopback: the real web server, the greeting and authorization servlets and
// the data servlet with a fake data source, spoken to by a raw-socket client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>

#include "server/protocol/name_value_list.h"
#include "tests/common/command_output.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// Content-Length 93 in the expected 404 answers is this body's length: the tags take 63 bytes and
// each of the two "404 - Not Found" texts takes 15.
const std::string not_found_body =
    "<html><head><title>404 - Not Found</title></head><body><h1>404 - Not Found</h1></body></html>";
// Its 105 bytes are the 501 answer's Content-Length. The literal is split across two lines only to
// keep it short; the text reads "501 - Not Implemented" twice.
const std::string not_implemented_body =
    "<html><head><title>501 - Not Implemented</title></head><body><h1>501 - Not "
    "Implemented</h1></body></html>";
// Content-Length 55 in the expected 401 answers is this body's length. Those answers carry no
// Content-Type line, unlike the 404 and 501 answers.
const std::string unauthorized_body = "<html><body><p>401 ERROR Unauthorized</p></body></html>";
// Content-Length 54 in the expected 400 answers is this body's length: 33 bytes of tags and the
// 21-byte "400 ERROR Bad Request".
const std::string bad_request_body = "<html><body><p>400 ERROR Bad Request</p></body></html>";

// The tests compute the greeting's Content-Length from this string's size instead of a fixed
// number, because the name changes its length.
std::string hello_body(const std::string& name) {
    return "<html><body><p>Hello " + name + ", how are you?</p></body></html>";
}

// Builds a complete POST and counts Content-Length from the body. For example, "name=Ann" gives
// "Content-Length: 8". `extra_headers` goes in as given, so each of its lines must end in "\r\n"
// itself.
std::string form_post(const std::string& target, const std::string& body,
                      const std::string& extra_headers = "",
                      const std::string& type = "application/x-www-form-urlencoded") {
    return "POST " + target + " HTTP/1.1\r\nContent-Type: " + type + "\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Parses the body as the client sends it and answers "<command>:<path>" with the sign.
int echo_source(data_source_request& request, const data_switches&) {
    // With no body it returns 0 and leaves the sign and answer as the request held them.
    if (request.body.empty()) return 0;
    name_value_list pairs;
    // Pairs are split at the three bytes "&26", not at "&". So "datasign=s&26path=/p" gives
    // datasign "s" and path "/p".
    pairs.parse(request.body, "&26");
    request.datasign = pairs.get("datasign");
    // The command is the request path without its leading slash. For example, "/thumbnail_image"
    // with path "/p" gives "thumbnail_image:/p", which the tests then find behind the sign.
    request.answer = request.command + ":" + pairs.get("path");
    return 1;
}

class HttpFront : public server_fixture {};

TEST_F(HttpFront, HelloGreetsWithTheNameFromQueryOrFormBody) {
    struct row {
        std::string request;
        std::string name;
    } rows[] = {
        {"GET /hello?name=Bob HTTP/1.1\r\nHost: x\r\n\r\n", "Bob"},
        {"GET /hello HTTP/1.1\r\n\r\n", "(null)"},
        {"GET /hello?name=Bob%20Smith HTTP/1.1\r\n\r\n", "Bob%20Smith"},
        {"GET /%68ello?name=x HTTP/1.1\r\n\r\n", "x"},
        {"GET /hello?name=a=b.jpg HTTP/1.1\r\n\r\n", "a=b.jpg"},
        {form_post("/hello", "name=Ann"), "Ann"},
        {form_post("/hello?name=Bob", "name=Ann"), "Bob"},
        {form_post("/hello", "name=Ann", "", "application/x-www-form-urlencoded; charset=UTF-8"),
         "(null)"},
        // The echoed name is escaped.
        {form_post("/hello", "name=<i>\"Tom's\"</i>"), "&lt;i&gt;&quot;Tom&#39;s&quot;&lt;/i&gt;"},
        {"GET /hello?name=<script>x</script> HTTP/1.1\r\n\r\n", "&lt;script&gt;x&lt;/script&gt;"},
    };
    for (const auto& r : rows) {
        http_answer answer = send(r.request);
        std::string body = hello_body(r.name);
        // The whole answer is compared byte for byte, so the order of Content-Length before
        // Content-Type matters. So does the absence of any other header.
        EXPECT_EQ(answer.raw, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nContent-Type: text/html\r\n\r\n" + body)
            << r.request;
    }
    auto seen = reports();
    // Each request produces two reports, one naming the servlet and path and a second with an
    // empty path. The ten rows therefore give twenty reports, and only the first pair is checked.
    ASSERT_EQ(seen.size(), 2 * std::size(rows));
    EXPECT_EQ(seen[0], std::make_pair(std::string("HelloWorld"), std::string("/hello")));
    EXPECT_EQ(seen[1], std::make_pair(std::string("HelloWorld"), std::string()));
}

TEST_F(HttpFront, UnknownPathsAreNotFound) {
    // A trailing slash, a different case, an extra segment and the bare root are all unknown
    // paths. The greeting is served only at exactly "/hello".
    for (std::string target : {"/nothing", "/hello/", "/Hello", "/thumbnail_image/x", "/"}) {
        http_answer answer = send("GET " + target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.raw,
                  "HTTP/1.1 404 Not Found\r\nContent-Length: 93\r\nContent-Type: "
                  "text/html\r\n\r\n" +
                      not_found_body)
            << target;
    }
}

TEST_F(HttpFront, OtherMethodsCloseWithoutAnAnswer) {
    for (std::string method : {"PUT", "DELETE", "HEAD", "OPTIONS"}) {
        http_answer answer = send(method + " /hello HTTP/1.1\r\n\r\n");
        // An empty raw answer means the server closed the connection without writing a byte. This
        // holds with and without a valid token.
        EXPECT_EQ(answer.raw, "") << method;
        answer =
            send(method + " /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n");
        EXPECT_EQ(answer.raw, "") << method;
    }
    EXPECT_EQ(send("GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");  // still answering
}

TEST_F(HttpFront, AuthorizeGreetsOnlyTheRightToken) {
    http_answer good =
        send("GET /authorize?name=Bob HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n");
    EXPECT_EQ(good.status, "200 OK");
    EXPECT_EQ(good.body, hello_body("Bob"));
    http_answer posted =
        send(form_post("/authorize", "name=Ann", "oauth_token: " + good_token + "\r\n"));
    EXPECT_EQ(posted.body, hello_body("Ann"));
    // Both accepted requests produce a begin report with the path and an end report with an empty
    // one.
    EXPECT_EQ(reports(),
              (std::vector<std::pair<std::string, std::string>>{{"HelloWorld", "/authorize"},
                                                                {"HelloWorld", ""},
                                                                {"HelloWorld", "/authorize"},
                                                                {"HelloWorld", ""}}));
    EXPECT_TRUE(notifier->posted().empty());

    // Refused cases: a missing or empty header, a header name in another case, a token with an
    // extra byte, a token built from other credentials, and a good token sent in the form body
    // instead of the header.
    const std::string refused[] = {
        "GET /authorize HTTP/1.1\r\n\r\n",
        "GET /authorize HTTP/1.1\r\noauth_token: \r\n\r\n",
        "GET /authorize HTTP/1.1\r\nOauth_token: " + good_token + "\r\n\r\n",
        "GET /authorize HTTP/1.1\r\nOAUTH_TOKEN: " + good_token + "\r\n\r\n",
        "GET /authorize HTTP/1.1\r\noauth_token: " + good_token + "x\r\n\r\n",
        "GET /authorize HTTP/1.1\r\noauth_token: " + access_token("alice", "Secret") + "\r\n\r\n",
        form_post("/authorize", "oauth_token=" + good_token),
    };
    for (const auto& request : refused) {
        http_answer answer = send(request);
        EXPECT_EQ(answer.raw,
                  "HTTP/1.1 401 ERROR\r\nContent-Length: 55\r\n\r\n" + unauthorized_body)
            << request;
    }
    // Only end reports for refused requests, and one notice with sound however many failed.
    auto seen = reports();
    // The four reports from the accepted requests come first. After them each of the seven refused
    // requests adds one end report only, 11 in all.
    ASSERT_EQ(seen.size(), 4 + std::size(refused));
    for (std::size_t i = 4; i < seen.size(); ++i) EXPECT_EQ(seen[i].second, "");
    EXPECT_EQ(notifier->posted(), (std::vector<std::tuple<std::string, std::string, bool>>{
                                      {"Authorization", "Unauthorized", true}}));
}

TEST_F(HttpFront, AnEmptyLoginNeverAuthorizes) {
    data_source = echo_source;
    for (server_login login :
         {server_login{"", ""}, server_login{"alice", ""}, server_login{"", "secret"}}) {
        // A token built from this same empty login is still refused, so a blank user name or
        // password cannot be matched by a blank token.
        settings->set_login(login);
        std::string token = access_token(login.user_name, login.password);
        EXPECT_EQ(send("GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n").status,
                  "401 ERROR");
        EXPECT_EQ(
            post_data("/thumbnail_image", "datasign=s&26path=/p", "oauth_token: " + token).status,
            "401 ERROR");
    }
    // A login set later is in force for the next request.
    settings->set_login({"bob", "pw"});
    EXPECT_EQ(
        send("GET /authorize HTTP/1.1\r\noauth_token: " + access_token("bob", "pw") + "\r\n\r\n")
            .status,
        "200 OK");
}

TEST_F(HttpFront, DataPathsFrameTheAnswerBehindTheSign) {
    data_source = echo_source;
    http_answer answer = post_data("/thumbnail_image", "path=/p/a=b.jpg&26datasign=0123456789");
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.headers["Content-Type"], "application/octet-stream");
    // The explicit length 4 keeps the zero bytes. The frame is the sign's length as four
    // little-endian bytes (10 is 0x0a), then the sign, then the answer. The path keeps its later
    // "=" because the value starts after the first one.
    std::string expected =
        std::string("\x0a\x00\x00\x00", 4) + "0123456789" + "thumbnail_image:/p/a=b.jpg";
    EXPECT_EQ(answer.body, expected);
    EXPECT_EQ(answer.headers["Content-Length"], std::to_string(expected.size()));

    // The sign is cut at its first zero byte.
    answer = post_data("/meta_read_exif", std::string("datasign=AB\0CD&26path=/q", 24));
    // The literal is split after "\x00" because a hex escape would otherwise swallow the hex
    // digits "AB". The sign "AB" has 2 bytes, and 4 + 2 + 17 gives the 23 expected bytes.
    EXPECT_EQ(answer.body, std::string("\x02\x00\x00\x00"
                                       "ABmeta_read_exif:/q",
                                       23));

    for (const std::string& path : data_paths()) {
        answer = post_data(path, "datasign=s&26path=x");
        // The one-byte sign "s" gives the prefix 01 00 00 00 on every data path.
        EXPECT_EQ(answer.body,
                  std::string("\x01\x00\x00\x00s", 5) + path.substr(1) + ":x")
            << path;
    }
    auto seen = reports();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0],
              std::make_pair(std::string("ImageServlet"), std::string("/thumbnail_image")));
    EXPECT_EQ(seen[1], std::make_pair(std::string("ImageServlet"), std::string()));
}

TEST_F(HttpFront, DataPathsWithoutSignOrAnswerAreBadRequests) {
    data_source = [](data_source_request& request, const data_switches& switches) {
        int result = echo_source(request, switches);
        // Only client_session loses its answer, so one path is left with a valid sign but nothing
        // to send.
        if (request.command == "client_session") request.answer.clear();
        return result;
    };
    const std::string bad = "HTTP/1.1 400 ERROR\r\nContent-Length: 54\r\n\r\n" + bad_request_body;
    EXPECT_EQ(post_data("/fs_scan_folder_list", "path=/").raw, bad);              // no datasign
    EXPECT_EQ(post_data("/fs_scan_folder_list", "datasign=&26path=/").raw, bad);  // empty sign
    EXPECT_EQ(post_data("/client_session", "datasign=s&26path=/").raw, bad);      // no answer
    EXPECT_EQ(post_data("/thumbnail_image", "").raw, bad);                        // no body
    // Without a Content-Length the request has an empty body and is refused, the same as an
    // explicitly empty body.
    EXPECT_EQ(send("POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n").raw,
              bad);  // no Content-Length: no body
}

TEST_F(HttpFront, DataPathsCheckTheTokenFirstAndAnswerGetWithNotImplemented) {
    std::atomic<int> calls{0};
    data_source = [&](data_source_request& request, const data_switches& switches) {
        ++calls;
        return echo_source(request, switches);
    };
    for (std::string header :
         {std::string(), "Oauth_token: " + good_token, std::string("oauth_token: x"),
          "oauth_token: " + access_token("alice", "")}) {
        http_answer answer = post_data("/fs_scan_file_list", "datasign=s&26path=/", header);
        EXPECT_EQ(answer.raw,
                  "HTTP/1.1 401 ERROR\r\nContent-Length: 55\r\n\r\n" + unauthorized_body)
            << header;
    }
    // Refused before the body is read: a huge announced body is never waited for.
    http_answer huge = send(
        "POST /thumbnail_image HTTP/1.1\r\noauth_token: nope\r\n"
        "Content-Length: 999999999\r\n\r\n");
    // The 999999999 announced bytes are never sent. The 401 can arrive only because the token is
    // refused from the head alone.
    EXPECT_EQ(huge.status, "401 ERROR");
    // Zero calls show that no refused request reached the data source.
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(notifier->posted().empty());  // no notice for data paths

    for (std::string header : {std::string(), "oauth_token: " + good_token + "\r\n"}) {
        // A GET on a data path is answered 501 with or without a good token, and still without
        // calling the data source.
        http_answer answer = send("GET /thumbnail_image HTTP/1.1\r\n" + header + "\r\n");
        EXPECT_EQ(answer.raw,
                  "HTTP/1.1 501 Not Implemented\r\nContent-Length: 105\r\nContent-Type: "
                  "text/html\r\n\r\n" +
                      not_implemented_body);
    }
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(HttpFront, BodiesAreReadUpToTheirLengthAndOversizedOnesRefused) {
    std::vector<std::string> bodies;
    data_source = [&](data_source_request& request, const data_switches& switches) {
        bodies.push_back(request.body);
        return echo_source(request, switches);
    };
    // Sent in pieces: the whole announced body arrives.
    {
        // These 200018 bytes go out in 29 sends of at most 7000 bytes, the last being 4018.
        std::string body = "datasign=s&26path=" + std::string(200000, 'p');
        raw_connection connection(port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(
            connection.send("POST /fs_scan_file_list HTTP/1.1\r\noauth_token: " + good_token +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
        for (std::size_t at = 0; at < body.size(); at += 7000) {
            ASSERT_TRUE(connection.send(body.substr(at, 7000)));
        }
        connection.finish_sending();
        http_answer answer = parse_answer(connection.receive_all());
        EXPECT_EQ(answer.status, "200 OK");
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0], body);
    }
    // Fewer bytes than announced, then the client stops: closed unanswered, nothing done (an
    // edit cut short is never half made).
    http_answer short_body = send("POST /fs_scan_file_list HTTP/1.1\r\noauth_token: " + good_token +
                                  "\r\nContent-Length: 40\r\n\r\ndatasign=s&26path=/x");
    EXPECT_TRUE(short_body.raw.empty()) << short_body.raw;
    ASSERT_EQ(bodies.size(), 1u);

    // Exactly at the limit is read; one byte more is refused without reading.
    std::string at_limit = "datasign=s&26path=";
    // The padding brings the body to exactly maxBodySize bytes.
    at_limit += std::string(MongooseServer::maxBodySize - at_limit.size(), 'q');
    EXPECT_EQ(post_data("/fs_scan_file_list", at_limit).status, "200 OK");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1].size(), static_cast<std::size_t>(MongooseServer::maxBodySize));

    // One byte over the limit, and a length far beyond it, are each refused on a data path and on
    // the greeting alike. The greeting's refusal is checked by status only.
    for (long long length : {MongooseServer::maxBodySize + 1, 1LL << 40}) {
        http_answer answer = send("POST /fs_scan_file_list HTTP/1.1\r\noauth_token: " + good_token +
                                  "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        EXPECT_EQ(answer.raw,
                  "HTTP/1.1 400 ERROR\r\nContent-Length: 54\r\n\r\n" + bad_request_body);
        answer = send(
            "POST /hello HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
            std::to_string(length) + "\r\n\r\n");
        EXPECT_EQ(answer.status, "400 ERROR");
    }
    // Still two calls: none of the oversized requests reached the data source.
    EXPECT_EQ(bodies.size(), 2u);
    // Lengths the web server cannot read are answered by the web server itself.
    for (std::string length : {"abc", "-5"}) {
        http_answer answer = send("POST /fs_scan_file_list HTTP/1.1\r\noauth_token: " + good_token +
                                  "\r\nContent-Length: " + length + "\r\n\r\n");
        EXPECT_TRUE(answer.complete);
        EXPECT_NE(answer.status, "200 OK");
    }
    EXPECT_EQ(bodies.size(), 2u);
}

TEST_F(HttpFront, OversizedHeadersAreAnsweredByTheWebServer) {
    http_answer answer =
        send("GET /hello HTTP/1.1\r\nX-Filler: " + std::string(17000, 'a') + "\r\n\r\n");
    // The 17000-byte line carries no greeting and produces no report. The next request shows the
    // server still answers.
    EXPECT_EQ(answer.body.find("Hello"), std::string::npos);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(send("GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");
}

TEST_F(HttpFront, DataRequestsFromManyConnectionsRunOneAtATimeOnTheWorker) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::set<std::thread::id> threads;  // touched only on the worker
    data_source = [&](data_source_request& request, const data_switches& switches) {
        // `inside` counts calls running at the same time, and `most` keeps the highest count seen.
        int now = ++inside;
        int seen = most.load();
        // compare_exchange_weak reloads `seen` when it fails, so the loop stops once the stored
        // maximum is at least `now`. It also retries on a spurious failure.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        threads.insert(std::this_thread::get_id());
        // The 15 ms pause keeps each call open long enough that eight clients running in parallel
        // would overlap if the server let them.
        std::this_thread::sleep_for(15ms);
        --inside;
        return echo_source(request, switches);
    };
    constexpr int clients = 8;
    std::vector<http_answer> answers(clients);
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) {
        senders.emplace_back([&, i] {
            answers[i] = post_data("/thumbnail_image", "datasign=c" + std::to_string(i) +
                                                           "&26path=/" + std::to_string(i));
        });
    }
    for (auto& s : senders) s.join();
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(answers[i].status, "200 OK") << i;
        // The two-byte signs "c0" to "c7" give the prefix 02 00 00 00.
        EXPECT_EQ(answers[i].body, std::string("\x02\x00\x00\x00", 4) + "c" + std::to_string(i) +
                                       "thumbnail_image:/" + std::to_string(i));
    }
    // A maximum of 1 shows no two data requests ever ran at once.
    EXPECT_EQ(most.load(), 1);
    // The set is read on the worker itself, the thread that wrote it, so no lock is needed. The
    // check passes only if every call ran on that one worker thread.
    EXPECT_TRUE(worker->post_and_wait([&] {
        EXPECT_EQ(threads.size(), 1u);
        EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    }));
}

TEST_F(HttpFront, AFailingDataSourceEndsItsRequestEmptyAndTheServerGoesOn) {
    // Both throws come after the sign and answer are set. The expected 400 shows that these values
    // are not sent when the source fails.
    data_source = [](data_source_request& request, const data_switches&) -> int {
        request.datasign = "half";
        request.answer = "done";
        if (request.command == "meta_read_exif") throw std::runtime_error("broken file");
        throw 42;
    };
    // One source throws a std::runtime_error and the other throws a plain int; each is answered
    // 400.
    EXPECT_EQ(post_data("/meta_read_exif", "datasign=s").status, "400 ERROR");
    EXPECT_EQ(post_data("/meta_rotate_image_left", "datasign=s").status, "400 ERROR");
    // The failed turn is reported to the user; the metadata read is not an edit.
    EXPECT_EQ(notifier->posted(), (std::vector<std::tuple<std::string, std::string, bool>>{
                                      {"Rotate Images", "Error", false}}));
    // After the failures the server serves the next request normally.
    data_source = echo_source;
    EXPECT_EQ(post_data("/meta_read_exif", "datasign=s&26path=/ok").status, "200 OK");
}

TEST_F(HttpFront, TheSwitchesReachTheDataSourceAsTheyAreNow) {
    std::vector<std::pair<bool, bool>> seen;
    data_source = [&](data_source_request& request, const data_switches& switches) {
        seen.emplace_back(switches.support_writing, switches.read_folder_thumbnail);
        return echo_source(request, switches);
    };
    post_data("/fs_scan_folder_list", "datasign=s&26path=/");
    // The first field is support_writing and the second read_folder_thumbnail, as the recorded
    // pairs show. The first request saw the fixture's starting switches, both true.
    settings->set_switches({false, true});
    post_data("/fs_scan_folder_list", "datasign=s&26path=/");
    settings->set_switches({true, false});
    post_data("/fs_scan_folder_list", "datasign=s&26path=/");
    EXPECT_EQ(seen,
              (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}, {true, false}}));
}

TEST_F(HttpFront, AStoppedWorkerAnswersBadRequest) {
    data_source = echo_source;
    // With the worker stopped, the data request cannot run and is refused with 400.
    worker->quit();
    EXPECT_EQ(post_data("/thumbnail_image", "datasign=s&26path=/x").status, "400 ERROR");
}

TEST_F(HttpFront, StoppingWaitsForTheRunningDataRequest) {
    std::atomic<bool> entered{false};
    data_source = [&](data_source_request& request, const data_switches& switches) {
        entered = true;
        // The 300 ms pause keeps the request running while the test stops the server.
        std::this_thread::sleep_for(300ms);
        return echo_source(request, switches);
    };
    http_answer answer;
    std::thread client([&] { answer = post_data("/thumbnail_image", "datasign=s&26path=/p"); });
    while (!entered) std::this_thread::sleep_for(1ms);
    server.reset();  // returns once the request has been answered
    client.join();
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body, std::string("\x01\x00\x00\x00s", 5) + "thumbnail_image:/p");
}

TEST(MongooseServer, AServerOnATakenPortAnswersNothingAndStopsCleanly) {
    // Port 0 lets the system choose a free port, which `port()` then reports.
    MongooseServer first("127.0.0.1:0");
    ASSERT_TRUE(first.start());
    MongooseServer second("127.0.0.1:" + std::to_string(first.port()));
    // The second server asks for the port the first already holds, so start fails and it reports
    // port 0, as an unstarted server does.
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(second.port(), 0);
    MongooseServer never_started("127.0.0.1:0");
    EXPECT_EQ(never_started.port(), 0);
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// curl, an independent client, sees the same answers.
std::string run_curl(const std::string& arguments, int* code) {
    int status = -1;
    // "-s" silences progress output and "--max-time 20" bounds a server that never answers. The
    // caller gets curl's own exit code.
    std::string output = run_command("curl -s --max-time 20 " + arguments, &status);
    *code = exit_code(status);
    return output;
}

TEST_F(HttpFront, CurlSeesTheSameAnswers) {
    // The test is skipped rather than failed on a machine without curl.
    if (std::system("command -v curl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "curl is not installed";
    data_source = echo_source;
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    int code = -1;
    EXPECT_EQ(run_curl("'" + base + "/hello?name=Bob'", &code), hello_body("Bob"));
    EXPECT_EQ(code, 0);
    // "-w '%{http_code}'" prints only the status code, and the body goes to /dev/null, so the
    // output is just "401".
    EXPECT_EQ(run_curl("-w '%{http_code}' -o /dev/null -H 'oauth_token: " + good_token + "x' " +
                           base + "/authorize",
                       &code),
              "401");
    std::string frame =
        run_curl("-H 'Expect:' -H 'oauth_token: " + good_token +
                     "' --data-binary 'datasign=abc&26path=/p' " + base + "/thumbnail_image",
                 &code);
    EXPECT_EQ(frame, std::string("\x03\x00\x00\x00", 4) + "abcthumbnail_image:/p");
    run_curl("-X PUT " + base + "/hello", &code);
    EXPECT_EQ(code, 52);  // curl: empty reply from server
}

}  // namespace
}  // namespace osb::test
