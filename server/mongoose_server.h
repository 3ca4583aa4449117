// MongooseServer: the HTTP front end the client talks to. CivetWeb (which keeps the Mongoose
// 3.0 API) runs the connections on ten worker threads; every request is dispatched by its path
// to a servlet, and its answer is written and the connection closed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "server/servlet_table.h"

struct mg_context;
struct mg_connection;

class MongooseServer {
  public:
    // The largest request body the server reads; a longer announced "Content-Length" is
    // refused without reading it.
    static constexpr long long maxBodySize = 4LL * 1024 * 1024;

    // A server for the listening ports in CivetWeb's form: "8000" (every address), or
    // "127.0.0.1:0" (loopback, a free port). It listens only once start() is called, so that
    // its servlets can be registered first.
    explicit MongooseServer(std::string listeningPorts);
    explicit MongooseServer(int port);
    // Stops the web server once the requests still running have been answered (a request that
    // arrives meanwhile is closed unanswered), then drops the servlets.
    ~MongooseServer();
    MongooseServer(const MongooseServer&) = delete;
    MongooseServer& operator=(const MongooseServer&) = delete;

    // Starts listening with ten worker threads, no keep-alive, no directory listing and
    // request headers up to 16384 bytes. False when the web server cannot start (the port is
    // taken, for one); nothing is ever answered then.
    bool start();
    bool isRunning() const { return ctx_ != nullptr; }
    // The TCP port actually bound (the first listening socket); 0 when not running.
    int port() const;

    // Stores the servlet under the path (exact text, case counting), replacing any before.
    void addServlet(std::shared_ptr<Servlet> servlet, std::string path);
    void removeServletForPath(const std::string& path);
    const ServletTable& servlets() const { return servlets_; }

  private:
    static int beginRequest(mg_connection* conn);
    static int logMessage(const mg_connection* conn, const char* message);
    void handle(mg_connection* conn);
    // Counts a request in; false once the server is stopping.
    bool enter();
    void leave();

    std::string listeningPorts_;
    mg_context* ctx_ = nullptr;
    ServletTable servlets_;
    // The web server drops every answer written after its stop has begun, so the stop waits
    // until the running requests have been answered.
    std::mutex activeMutex_;
    std::condition_variable idle_;
    int active_ = 0;
    bool stopping_ = false;
};
