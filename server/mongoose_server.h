// MongooseServer: the HTTP front end the client talks to. One thread accepts connections and
// reads request heads without blocking, closing connections that are slow to send their head
// and bounding the connections per client address; each request whose head arrived is served
// on a request thread of its own: its body read within a deadline, dispatched by its path to a
// servlet, its answer written and the connection closed (no keep-alive). So idle and slow
// connections cost no thread, and a data request waiting for the request worker keeps no
// greeting from being answered.
#pragma once

#include <memory>
#include <string>

#include "server/connection_loop.h"
#include "server/servlet_table.h"

class MongooseServer {
  public:
    // The largest request body the server reads; a longer announced "Content-Length" is
    // refused without reading it.
    static constexpr long long maxBodySize = 4LL * 1024 * 1024;

    // A server for the listening addresses: "8000" (every address, IPv6 and IPv4), or
    // "127.0.0.1:0" (loopback, a free port), "[::1]:0", or several joined by ",". It listens
    // only once start() is called, so that its servlets can be registered first.
    explicit MongooseServer(std::string listeningPorts, osb::connection_limits limits = {});
    explicit MongooseServer(int port);
    // Stops accepting, closes the connections not yet served, and returns once the requests
    // still running have been answered (an answer the client is not reading is given up);
    // then drops the servlets.
    ~MongooseServer();
    MongooseServer(const MongooseServer&) = delete;
    MongooseServer& operator=(const MongooseServer&) = delete;

    // Starts listening. False when a listening socket cannot be opened (the port is taken, for
    // one); nothing is ever answered then.
    bool start();
    bool isRunning() const { return running_; }
    // The TCP port actually bound (the first listening socket); 0 when not running.
    int port() const;

    // Stores the servlet under the path (exact text, case counting), replacing any before.
    void addServlet(std::shared_ptr<Servlet> servlet, std::string path);
    void removeServletForPath(const std::string& path);
    const ServletTable& servlets() const { return servlets_; }

  private:
    void handle(osb::client_socket& client, std::string_view head, bool headTooLarge);
    // Writes the answer; a refusal ("400 ...", "401 ...") is logged with the client's address
    // and the path, at most once a second per address.
    void answer(osb::client_socket& client, ServletResponse response, std::string_view path);

    std::string listeningPorts_;
    osb::transfer_bounds transfer_;
    ServletTable servlets_;
    osb::address_log_gate refusals_{std::chrono::seconds(1)};
    osb::connection_loop connections_;
    bool running_ = false;
};
