// A running MongooseServer on a free loopback port with the application's servlets, a request
// worker, a stand-in main loop, and fakes for the delegate, the notifier and the data source.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/run_loop.h"
#include "server/protocol/access_token.h"
#include "server/protocol/name_value_list.h"
#include "server/servlets/greeting_servlets.h"
#include "server/servlets/metadata_servlet.h"
#include "server/servlets/mongoose_server.h"
#include "server/servlets/served_routes.h"
#include "tests/server/http_client.h"
#include "tests/server/recording_notifier.h"

namespace osb::test {

// The server's whole answer to a request it refuses as malformed.
inline const std::string bad_request =
    "HTTP/1.1 400 ERROR\r\nContent-Length: 54\r\n\r\n<html><body><p>400 ERROR Bad "
    "Request</p></body></html>";

// The whole answer to a greeting of the name.
inline std::string hello_answer(const std::string& name) {
    const std::string body = "<html><body><p>Hello " + name + ", how are you?</p></body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/html\r\n\r\n" + body;
}

// Raises the process's soft limit of open files to 4,096 (or its hard limit): room for a
// crowd's client ends beside the server's own.
inline void room_for_crowd_ends() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// A POST to a data path carrying `token`, with the body.
inline std::string data_request(const std::string& path, const std::string& token,
                                const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\noauth_token: " + token +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A data source that answers "<command>:<path>" from the request's form body, giving back its
// datasign.
inline int echo_source(data_source_request& request, const data_switches&) {
    name_value_list pairs;
    pairs.parse(request.body, "&26");
    request.datasign = pairs.get("datasign");
    request.answer = request.command + ":" + pairs.get("path");
    return 1;
}

// Hears the access reports; called on the main loop only.
class recording_delegate : public AccessLogDelegate {
  public:
    void didLogAccess(const std::string& servlet, const std::string& path) override {
        reports.emplace_back(servlet, path);
    }
    std::vector<std::pair<std::string, std::string>> reports;
};

class server_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        settings->set_login({"alice", "secret"});
        EXPECT_TRUE(main_loop.start());
        EXPECT_TRUE(worker->start());
        server = std::make_unique<MongooseServer>(listening, limits, backoff);
        server->setSettings(settings);
        auto hello = std::make_shared<HelloWorldServlet>();
        auto authorize = std::make_shared<AuthorizeServlet>(settings, notifier);
        auto data = std::make_shared<MetadataServlet>(
            settings, worker,
            [this](data_source_request& request, const data_switches& switches) {
                return data_source(request, switches);
            },
            notifier);
        hello->setDelegate(&delegate, &main_loop);
        authorize->setDelegate(&delegate, &main_loop);
        data->setDelegate(&delegate, &main_loop);
        add_served_routes<std::shared_ptr<Servlet>>(
            [this](const std::shared_ptr<Servlet>& servlet, const std::string& path) {
                server->addServlet(servlet, path);
            },
            hello, authorize, data);
        ASSERT_TRUE(server->start());
        port = server->port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        server.reset();  // waits for running requests
        main_loop.quit();
    }

    // The reports delivered so far (the main loop is drained first).
    std::vector<std::pair<std::string, std::string>> reports() {
        std::vector<std::pair<std::string, std::string>> out;
        EXPECT_TRUE(main_loop.post_and_wait([&] { out = delegate.reports; }));
        return out;
    }

    http_answer send(const std::string& request) { return http_exchange(port, request); }

    // A POST to a data path with the good token and the body.
    http_answer post_data(const std::string& path, const std::string& body) {
        return post_data(path, body, "oauth_token: " + good_token);
    }
    // The same with the given token header line (empty: none).
    http_answer post_data(const std::string& path, const std::string& body,
                          const std::string& token_header) {
        std::string request = "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!token_header.empty()) request += token_header + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return send(request);
    }

    // The owner shows the token from the loopback address `from`: its address is known.
    void make_known(const std::string& from) {
        ASSERT_EQ(http_exchange(
                      port, "GET /authorize HTTP/1.1\r\noauth_token: " + good_token + "\r\n\r\n",
                      "127.0.0.1", from)
                      .status,
                  "200 OK");
    }

    const std::string good_token = access_token("alice", "secret");
    std::shared_ptr<server_settings> settings = std::make_shared<server_settings>();
    std::shared_ptr<recording_notifier> notifier = std::make_shared<recording_notifier>();
    recording_delegate delegate;
    run_loop main_loop;
    std::shared_ptr<run_loop> worker = std::make_shared<run_loop>();
    // Replaced by tests; runs on the worker. The default answers nothing.
    std::function<int(data_source_request&, const data_switches&)> data_source =
        [](data_source_request&, const data_switches&) { return 0; };
    // Where the server listens and its bounds; a fixture may change them before SetUp.
    std::string listening = "127.0.0.1:0";
    connection_limits limits;
    backoff_settings backoff;
    std::unique_ptr<MongooseServer> server;
    int port = 0;
};

}  // namespace osb::test
