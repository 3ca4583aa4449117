// MongooseServer: the HTTP front end the client talks to. One thread accepts connections and
// reads each request, head and body, without blocking (connection_loop.h); a request that has
// arrived is served on one of a few request threads: dispatched by its path to a servlet, its
// answer written and the connection closed (no keep-alive). So idle, slow and stalled clients
// cost no thread, and a data request waiting for the request worker keeps no greeting from
// being answered. A body is taken only as long as its head allows: a few KiB without a valid
// token, more with one. A client that sends wrong tokens is slowed down (login_backoff.h).
#pragma once

#include <memory>
#include <string>

#include "server/http/connection_loop.h"
#include "server/http/login_backoff.h"
#include "server/server_settings.h"
#include "server/servlets/servlet_table.h"

class MongooseServer {
  public:
    // The largest request body the server reads for a request with a valid token; a longer
    // announced "Content-Length" is refused without reading it.
    static constexpr long long maxBodySize = 4LL * 1024 * 1024;
    // The same for a request without one ("/hello", a wrong or missing token).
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

    // The login the body bound is decided by (a valid token allows the larger body); without
    // one every body is held to the smaller bound.
    void setSettings(std::shared_ptr<const osb::server_settings> settings);

  private:
    void handle(osb::client_socket& client, ArrivedRequest& arrived);
    // The most body bytes a request with this head may send.
    long long bodyLimit(const RequestHead& head) const;
    // Writes the answer; a refusal ("400 ...", "401 ...") is logged with the client's address
    // and the path, at most once a second per address. A "401 ..." counts against the client.
    void answer(osb::client_socket& client, ServletResponse response, std::string_view path);

    std::string listeningPorts_;
    osb::transfer_bounds transfer_;
    ServletTable servlets_;
    osb::address_log_gate refusals_{std::chrono::seconds(1)};
    std::shared_ptr<const osb::server_settings> settings_;  // set before start()
    osb::login_backoff backoff_;
    osb::connection_loop connections_;
    bool running_ = false;
};
