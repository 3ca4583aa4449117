// The HTTP request against the loopback HTTP stub: what a new request holds, GETs with their
// answers and redirects, the texts refused before anything is sent, and failed connections.
#include "desktop/http_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/log_recorder.h"
#include "tests/common/loopback_stubs.h"

namespace {

// The user agent a new request carries by default; the redirect test also expects it, followed by
// CRLF, in every request the stub received.
constexpr const char* firefox_agent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.1) Gecko/20061204 "
    "Firefox/2.0.0.1";

// Runs one request to the end and returns its answer cast to http_reponse. auto_delete, true on a
// new request, is cleared before execute, so the answer is handed back to the caller here.
std::unique_ptr<osb::http_reponse> run(osb::http_request& request, const std::string& url) {
    request.auto_delete = false;
    request.set_url(url);
    std::unique_ptr<osb::thread_reponse> made = request.execute();
    EXPECT_NE(made, nullptr);
    return std::unique_ptr<osb::http_reponse>(static_cast<osb::http_reponse*>(made.release()));
}

// Seeks to the start before reading, so the whole body is returned wherever its position was left;
// the seek itself must succeed.
std::string body_of(osb::http_reponse& answer) {
    EXPECT_TRUE(answer.body.seek(0, osb::seek_start));
    return answer.body.read_rest();
}

TEST(HttpRequest, StartsAsAGetWithItsDefaults) {
    osb::http_request request;
    EXPECT_EQ(request.command, "GET");
    EXPECT_EQ(request.header.value, "Content-type: application/xml");
    EXPECT_EQ(request.user_agent.value, firefox_agent);
    EXPECT_EQ(request.url.value, "");
    EXPECT_TRUE(request.body.opened.value);
    EXPECT_EQ(request.body.size.value, 0);
    EXPECT_EQ(request.body_stream(), &request.body);
    EXPECT_TRUE(request.auto_delete);

    const osb::http_reponse answer;
    EXPECT_EQ(answer.status.value, -1);
    EXPECT_EQ(answer.code.value, 0);
    EXPECT_TRUE(answer.body.opened.value);

    // Counts url.changed signals. Setting the same URL twice gives one signal, so the signal fires
    // only when the value actually changes.
    int changes = 0;
    struct counter {
        int* count;
        void bump() { ++*count; }
    } count{&changes};
    request.url.changed.connect(osb::funct<counter>(&count, &counter::bump));
    request.set_url("http://example.invalid/a");
    request.set_url("http://example.invalid/a");
    EXPECT_EQ(changes, 1);
}

TEST(HttpRequest, GetsPagesAndFollowsRedirects) {
    osb::test::http_stub stub;
    const std::string host = stub.host();
    // The body is built with an explicit length of ten so its embedded zero byte is kept; the
    // answer is compared the same way.
    stub.set("/photo.jpg", std::string("\xFF\xD8\0\x01 bytes", 10));
    // Four redirects: a relative one, an absolute one to the same host, one to itself and one to
    // another scheme. The last two are expected to fail.
    stub.redirect("/moved", "/photo.jpg");
    stub.redirect("/away", "http://" + host + "/photo.jpg");
    stub.redirect("/loop", "/loop");
    stub.redirect("/to-ftp", "ftp://" + host + "/photo.jpg");
    struct get_case {
        std::string url;
        bool ok;
        int status;
    };
    // ok means the answer's code is 0. A failed case keeps the last HTTP status it got: 404, or
    // 302 for the self-redirect and the redirect to ftp.
    const get_case cases[] = {
        {"http://" + host + "/photo.jpg", true, 200},
        {host + "/photo.jpg", true, 200},  // no scheme: http
        {"http://" + host + "/moved", true, 200},
        {"http://" + host + "/away", true, 200},
        {"http://" + host + "/missing", false, 404},
        {"http://" + host + "/loop", false, 302},
        {"http://" + host + "/to-ftp", false, 302},
    };
    // Each case gets a fresh log and request, so a GET line in the log belongs to that case's
    // failure alone, and cancelled must stay false.
    for (const get_case& c : cases) {
        SCOPED_TRACE(c.url);
        osb::recording_log log;
        osb::http_request request;
        auto answer = run(request, c.url);
        EXPECT_EQ(answer->code.value == 0, c.ok);
        EXPECT_EQ(answer->status.value, c.status);
        EXPECT_EQ(body_of(*answer), c.ok ? std::string("\xFF\xD8\0\x01 bytes", 10) : "");
        EXPECT_EQ(log.contains("GET"), !c.ok);
        EXPECT_FALSE(request.cancelled.value);
    }
    // Covers every request the stub saw, including those made while following redirects.
    for (const std::string& sent : stub.requests()) {
        EXPECT_NE(sent.find(std::string("User-Agent: ") + firefox_agent + "\r\n"),
                  std::string::npos);
    }
}

// None of these reaches the server, and no password reaches the log.
TEST(HttpRequest, RefusesBeforeSendingAnything) {
    osb::test::http_stub stub;
    const std::string base = "http://" + stub.host();
    stub.set("/a", "page");
    struct refused_case {
        std::string url;
        std::string agent;
        int code;
    };
    // CR, LF or NUL in the URL or the agent, and a login in the URL, give request_refused; any
    // scheme other than http gives request_unsupported.
    const refused_case cases[] = {
        {base + "/a\r\nX-Injected: 1", firefox_agent, osb::request_refused},
        {base + "/a\nX-Injected: 1", firefox_agent, osb::request_refused},
        {base + "/a\rX", firefox_agent, osb::request_refused},
        {base + std::string("/a\0/b", 5), firefox_agent, osb::request_refused},
        {base + "/a", "agent\r\nX-Injected: 1", osb::request_refused},
        {"http://alice:secret@" + stub.host() + "/a", firefox_agent, osb::request_refused},
        {"ftp://" + stub.host() + "/a", firefox_agent, osb::request_unsupported},
        {"file:///etc/passwd", firefox_agent, osb::request_unsupported},
        {"gopher://" + stub.host() + "/a", firefox_agent, osb::request_unsupported},
    };
    // Every refusal must come with no HTTP status (-1), an empty body and some log text, and the
    // password must not appear in that log.
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.url);
        osb::recording_log log;
        osb::http_request request;
        request.user_agent.set(c.agent);
        auto answer = run(request, c.url);
        EXPECT_EQ(answer->code.value, c.code);
        EXPECT_EQ(answer->status.value, -1);
        EXPECT_EQ(body_of(*answer), "");
        EXPECT_FALSE(log.text().empty());
        EXPECT_EQ(log.text().find("secret"), std::string::npos);
    }
    // A command other than GET is refused as unsupported. The empty request list then shows that
    // nothing in this test reached the stub.
    osb::recording_log log;
    osb::http_request put;
    put.command = "PUT";
    EXPECT_EQ(run(put, base + "/a")->code.value, osb::request_unsupported);
    EXPECT_TRUE(log.contains("only GET"));
    EXPECT_TRUE(stub.requests().empty());
}

// A closed port fails with CURLE_COULDNT_CONNECT, and a server that never answers fails with
// CURLE_OPERATION_TIMEDOUT once the one-second low-speed time runs out.
TEST(HttpRequest, FailsOnARefusedPortASilentServerAndACancel) {
    osb::test::refusing_port refusing;
    osb::test::port_holder silent;  // accepts into its backlog, never answers
    osb::recording_log log;

    osb::http_request refused;
    auto answer = run(refused, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/a");
    EXPECT_EQ(answer->code.value, CURLE_COULDNT_CONNECT);

    osb::http_request slow;
    slow.limits.low_speed_time = std::chrono::seconds(1);
    answer = run(slow, "http://127.0.0.1:" + std::to_string(silent.port()) + "/a");
    EXPECT_EQ(answer->code.value, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(answer->status.value, -1);

    // A cancel made before the transfer ends it at libcurl's first progress call, and the
    // request is ready again afterwards.
    osb::http_request cancelled;
    // With no low-speed time set, only the cancel can end this transfer against the silent server.
    cancelled.limits.low_speed_time = std::chrono::seconds(0);
    cancelled.cancel();
    // execute is called directly instead of through run, so the code is checked on the
    // thread_reponse base and the URL is set through url.set.
    cancelled.auto_delete = false;
    cancelled.url.set("http://127.0.0.1:" + std::to_string(silent.port()) + "/a");
    std::unique_ptr<osb::thread_reponse> made = cancelled.execute();
    EXPECT_EQ(made->code.value, CURLE_ABORTED_BY_CALLBACK);
    // The cancelled flag is cleared after the aborted run, so the same request can be executed
    // again.
    EXPECT_FALSE(cancelled.cancelled.value);
    EXPECT_TRUE(log.contains("failed"));
}

}  // namespace
