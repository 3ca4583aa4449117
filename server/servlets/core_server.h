// osb::mongoose_server: the core layer's HTTP front end, an adapter that the running server
// never starts. It runs over the same HTTP layer as MongooseServer (the same connection loop,
// head and body limits and refusals) and dispatches each GET or POST to an osb::servlet found
// by the same path table (servlet_table.h) with its own rule: the exact path's entry, else the
// first path in ascending order that contains the request path. It never serves files: an
// unknown path is "404 Not Found", whatever the listing option says. A servlet's exception
// answers "400 ERROR".
#pragma once

#include <memory>
#include <string>

#include "server/servlets/core_servlet.h"
#include "server/servlets/servlet_table.h"

class MongooseServer;

namespace osb {

class mongoose_server {
  public:
    mongoose_server();
    // Stops a started server (its running requests are answered first).
    virtual ~mongoose_server();
    mongoose_server(const mongoose_server&) = delete;
    mongoose_server& operator=(const mongoose_server&) = delete;

    // Listens on the port (IPv6 and IPv4), after stopping a server started before; listing is
    // taken and ignored (no file is ever served). False when the port cannot be listened on.
    [[nodiscard]] bool start(int port, bool listing);
    // Options as name, value, ..., ending with a null: only "listening_ports" is used
    // ("8000", "127.0.0.1:0", ...); "document_root" and "enable_directory_listing" are ignored.
    [[nodiscard]] bool start_with_options(const char* const* options);
    // Stops listening and returns once the running requests are answered; nothing when not
    // started.
    void stop();
    // The port actually bound; 0 when not started.
    int port() const;

    // Stores the servlet (not owned; it must outlive the server) under the path.
    void add_servlet(servlet* handler, const std::string& path);
    void remove_servlet(const std::string& path);

    // The servlet a request path goes to; null when none.
    servlet* find_servlet(const std::string& path) const;

  private:
    class dispatcher;
    [[nodiscard]] bool listen(const std::string& ports);

    path_table<servlet*> servlets_{path_match::substring};
    std::unique_ptr<MongooseServer> server_;  // null until started
};

}  // namespace osb
