/*
 * Runs the HTTP front end on the civetweb library. start() opens the listening sockets with ten
 * request threads and no keep-alive, and passes the server itself as user data; each request then
 * arrives in beginRequest, which brackets handle() between enter() and leave(). handle() parses
 * the head into a RequestRecord, finds the servlet by its decoded path, and gives it a
 * ServletRequest that reads the body through read_body. The destructor sets stopping_ and waits
 * until active_ falls to zero before calling mg_stop, so no request is still inside a servlet
 * while the library shuts down.
 */
#include "server/mongoose_server.h"

#include <civetweb.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "foundation/log.h"
#include "foundation/string_bridge.h"

namespace {

// The static once_flag makes mg_init_library run once per process, even when several servers start
// on different threads.
void init_web_library() {
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(0); });
}

// Reads the announced body in a loop until all of it has come or the client stopped sending.
RequestBody read_body(mg_connection* conn, long long announced) {
    RequestBody body;
    // A negative announced length is treated as no "Content-Length": the body stays absent.
    if (announced < 0) return body;
    if (announced > MongooseServer::maxBodySize) {
        body.state = RequestBody::State::refused;
        return body;
    }
    body.state = RequestBody::State::received;
    // The buffer is sized to the announced length up front, at most maxBodySize (4 MiB), so
    // mg_read writes into it directly.
    body.bytes.resize(static_cast<std::size_t>(announced));
    std::size_t got = 0;
    while (got < body.bytes.size()) {
        int n = mg_read(conn, body.bytes.data() + got, body.bytes.size() - got);
        // A zero or negative read means the client stopped sending or the read failed. Example:
        // 1000 bytes announced and 600 sent before closing leaves got at 600, and the body is cut
        // to those 600 bytes with the state still received.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    body.bytes.resize(got);
    return body;
}

RequestRecord record_of(const mg_request_info& info) {
    RequestRecord record;
    record.method = info.request_method ? info.request_method : "";
    // local_uri is percent-decoded with "." and ".." segments resolved; null when the URI does
    // not address this server.
    if (info.local_uri && osb::is_valid_utf8(info.local_uri)) record.path = info.local_uri;
    if (info.query_string) record.query = info.query_string;
    // The count is capped at MG_MAX_HEADERS, so a larger num_headers never indexes past the header
    // array.
    for (int i = 0; i < info.num_headers && i < MG_MAX_HEADERS; ++i) {
        const mg_header& h = info.http_headers[i];
        // A header missing its name or value is skipped; the rest keep their order.
        if (h.name && h.value) record.headers.emplace_back(h.name, h.value);
    }
    return record;
}

void write_all(mg_connection* conn, const std::string& bytes) {
    mg_write(conn, bytes.data(), bytes.size());
}

}  // namespace

MongooseServer::MongooseServer(std::string listeningPorts)
    : listeningPorts_(std::move(listeningPorts)) {}

MongooseServer::MongooseServer(int port) : MongooseServer(std::to_string(port)) {}

MongooseServer::~MongooseServer() {
    // A server that never started has no context and no request to wait for.
    if (!ctx_) return;
    {
        std::unique_lock lock(activeMutex_);
        // stopping_ is set before the wait, so enter() refuses every request that begins meanwhile
        // and active_ can only fall.
        stopping_ = true;
        idle_.wait(lock, [this] { return active_ == 0; });
    }
    mg_stop(ctx_);
}

bool MongooseServer::enter() {
    std::lock_guard lock(activeMutex_);
    if (stopping_) return false;
    ++active_;
    return true;
}

void MongooseServer::leave() {
    {
        std::lock_guard lock(activeMutex_);
        --active_;
    }
    // notify_all runs after the lock is released, so the woken destructor can take the mutex at
    // once.
    idle_.notify_all();
}

bool MongooseServer::start() {
    // Calling start() again while running changes nothing.
    if (ctx_) return true;
    init_web_library();
    mg_callbacks callbacks;
    // Zeroing the callbacks leaves every callback not set below as null.
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = &MongooseServer::beginRequest;
    callbacks.log_message = &MongooseServer::logMessage;
    // No document root: every request is answered by a servlet or "404 Not Found", and the
    // web server never serves files by itself.
    const char* options[] = {"listening_ports",
                             listeningPorts_.c_str(),
                             "num_threads",
                             "10",
                             "enable_keep_alive",
                             "no",
                             "enable_directory_listing",
                             "no",
                             "max_request_size",
                             "16384",
                             nullptr};
    // `this` becomes the user data that beginRequest reads back from the request info.
    ctx_ = mg_start(&callbacks, this, options);
    if (!ctx_)
        osb::log(osb::log_level::error, "server",
                 "The web server could not listen on " + listeningPorts_);
    return ctx_ != nullptr;
}

int MongooseServer::port() const {
    if (!ctx_) return 0;
    // Up to four bound ports are read, and only the first one is reported.
    mg_server_port ports[4];
    std::memset(ports, 0, sizeof ports);
    int count = mg_get_server_ports(ctx_, 4, ports);
    return count > 0 ? ports[0].port : 0;
}

void MongooseServer::addServlet(std::shared_ptr<Servlet> servlet, std::string path) {
    servlets_.add(std::move(servlet), std::move(path));
}

void MongooseServer::removeServletForPath(const std::string& path) {
    servlets_.remove(path);
}

int MongooseServer::logMessage(const mg_connection*, const char* message) {
    if (message) osb::log(osb::log_level::warning, "server", std::string("web server: ") + message);
    return 1;
}

int MongooseServer::beginRequest(mg_connection* conn) {
    const mg_request_info* info = mg_get_request_info(conn);
    // Without request info or user data, the connection is closed without an answer.
    if (!info || !info->user_data) return 1;
    auto* server = static_cast<MongooseServer*>(info->user_data);
    if (!server->enter()) return 1;  // stopping: closed without an answer
    // handle() catches every exception, so leave() always follows a successful enter() and active_
    // stays balanced.
    server->handle(conn);
    server->leave();
    // Handled: the web server closes the connection (no keep-alive).
    return 1;
}

void MongooseServer::handle(mg_connection* conn) {
    const mg_request_info& info = *mg_get_request_info(conn);
    try {
        RequestRecord record = record_of(info);
        std::shared_ptr<Servlet> servlet = record.path ? servlets_.find(*record.path) : nullptr;
        // An unknown path and a path that is not valid UTF-8 both get "404 Not Found".
        if (!servlet) {
            write_all(conn, Servlet::sendNotFound().toBinary());
            return;
        }
        // The method is copied out before the record is moved into the request.
        std::string method = record.method;
        ServletRequest request(std::move(record), [conn, announced = info.content_length] {
            return read_body(conn, announced);
        });
        std::optional<ServletResponse> response;
        if (method == "GET") {
            response = servlet->doGet(request);
        } else if (method == "POST") {
            response = servlet->doPost(request);
        }
        // Any other method gets no answer: the connection is closed.
        if (response) write_all(conn, response->toBinary());
    } catch (...) {
        // Nothing may unwind into the web server.
        try {
            write_all(conn, Servlet::sendInternalError().toBinary());
        } catch (...) {
        }
    }
}
