// MongooseServer: the HTTP front end the client talks to. One thread accepts connections,
// reads each request, head and body, and writes each answer without blocking
// (connection_loop.h); a request that has arrived is served on one of a few request threads:
// dispatched by its path to a servlet, its answer handed back to be written and the connection
// closed (no keep-alive). So idle, slow and stalled clients and slow readers cost no thread, and
// greetings and refusals are served on threads of their own, never behind data requests
// waiting for the request worker. Requests for the paths that check the token wait their turn
// in the back-off (login_backoff.h), each client's and all clients' together, before anything
// of their body is read, whether their token is right or wrong: only then is the token looked
// at. A body is taken only as long as its head allows: a few KiB, more on a path that checks
// the token with a valid one.
#pragma once

#include <memory>
#include <string>

#include "foundation/log_limit.h"
#include "server/http/connection_loop.h"
#include "server/http/login_backoff.h"
#include "server/server_settings.h"
#include "server/servlets/servlet_table.h"

class MongooseServer {
  public:
    // The largest request body the server reads for a request with a valid token to a path
    // that checks it; a longer announced "Content-Length" is refused without reading it.
    static constexpr long long maxBodySize = 4LL * 1024 * 1024;
    // The same for any other request ("/hello", a wrong or missing token).
    static constexpr long long maxUntrustedBodySize = 4096;

    // A server for the listening addresses: "8000" (every address, IPv6 and IPv4), or
    // "127.0.0.1:0" (loopback, a free port), "[::1]:0", or several joined by ",". It listens
    // only once start() is called, so that its servlets can be registered first.
    explicit MongooseServer(std::string listeningPorts, osb::connection_limits limits = {},
                            osb::backoff_settings backoff = {});
    explicit MongooseServer(int port);
    // Stops accepting, closes the connections not yet served, and returns once the requests
    // still running have been answered (an answer the client is not reading is given up);
    // then drops the servlets.
    ~MongooseServer();
    MongooseServer(const MongooseServer&) = delete;
    MongooseServer& operator=(const MongooseServer&) = delete;

    // Starts listening. False when a listening socket cannot be opened (the port is taken, for
    // one); nothing is ever answered then.
    [[nodiscard]] bool start();
    [[nodiscard]] bool isRunning() const { return running_; }
    // The TCP port actually bound (the first listening socket); 0 when not running.
    int port() const;
    // The request threads running now, busy or idle.
    int requestThreads() const { return connections_.request_threads(); }

    // Stores the servlet under the path (exact text, case counting), replacing any before.
    void addServlet(std::shared_ptr<Servlet> servlet, std::string path);
    void removeServletForPath(const std::string& path);
    const ServletTable& servlets() const { return servlets_; }

    // The login the token is checked against (a valid token allows the larger body); without
    // one every body is held to the smaller bound.
    void setSettings(std::shared_ptr<const osb::server_settings> settings);

  private:
    std::unique_ptr<osb::reply> handle(const osb::request_client& client,
                                       ArrivedRequest& arrived);
    // Whether the head carries the access token of the login current now.
    bool hasToken(const RequestHead& head) const;
    // What a request of the client may bring once its turn has come (its body bound, whether
    // it carries the token); a client that shows the token is remembered as good.
    osb::admitted_request admitted(const std::string& key, const RequestHead& head);
    // The servlet a request goes to; none for a path without one or a head not understood.
    std::shared_ptr<Servlet> servletFor(const ArrivedRequest& arrived) const;
    // Whether the servlet of the head's path checks the token of its method.
    bool checksToken(const RequestHead& head) const;
    // The same for a request whose head was understood.
    bool asksToken(const ArrivedRequest& arrived) const;
    // The answer to write; a refusal ("400 ...", "401 ...") is logged with the client's
    // address and the path, at most once a second per address and a few times a second in
    // all. A "401 ..." counts against the client.
    std::unique_ptr<osb::reply> answer(const osb::request_client& client,
                                       ServletResponse response, std::string_view path);

    std::string listeningPorts_;
    ServletTable servlets_;
    osb::address_log_gate refusals_{std::chrono::seconds(1)};
    osb::log_limit refusalLines_;
    osb::log_limit backoffLines_;
    std::shared_ptr<const osb::server_settings> settings_;  // set before start()
    osb::login_backoff backoff_;
    osb::connection_loop connections_;
    bool running_ = false;
};
