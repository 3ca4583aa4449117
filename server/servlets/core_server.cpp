#include "server/servlets/core_server.h"

#include <cstring>

#include "foundation/log.h"
#include "server/servlets/mongoose_server.h"

namespace osb {

// The one servlet the HTTP layer knows (under "*"): it hands every GET and POST to the core
// servlet the path finds and sends the core response's bytes as they are.
class mongoose_server::dispatcher : public Servlet {
  public:
    explicit dispatcher(mongoose_server& owner) : owner_(owner) {}
    ServletResponse doGet(ServletRequest& request) override { return dispatch(request, false); }
    ServletResponse doPost(ServletRequest& request) override { return dispatch(request, true); }

  private:
    ServletResponse dispatch(ServletRequest& request, bool post) {
        servlet_request core_request;
        core_request.init(request);
        servlet_response core_response;
        servlet* handler = owner_.find_servlet(core_request.uri);
        try {
            if (!handler) {
                servlet().send_not_found(core_response);
            } else if (post) {
                handler->do_post(core_request, core_response);
            } else {
                handler->do_get(core_request, core_response);
            }
        } catch (...) {
            osb::log(log_level::error, "server", "A request ended with an error");
            servlet_response refused;
            copy_response(Servlet::sendBadRequest(), refused);
            return bytes_of(refused);
        }
        return bytes_of(core_response);
    }

    static ServletResponse bytes_of(const servlet_response& core_response) {
        ServletResponse response;
        response.statusCode = core_response.status;  // for the refusal log line
        std::string bytes;
        core_response.serialize(bytes);
        response.setCustomResponse(std::move(bytes));
        return response;
    }

    mongoose_server& owner_;
};

mongoose_server::mongoose_server() = default;

mongoose_server::~mongoose_server() {
    server_.reset();  // stops listening and waits for running requests
}

bool mongoose_server::start(int port, bool /*listing*/) {
    return listen(std::to_string(port));
}

bool mongoose_server::start_with_options(const char* const* options) {
    std::string ports;
    for (const char* const* option = options; option && option[0] && option[1]; option += 2) {
        if (std::strcmp(option[0], "listening_ports") == 0) ports = option[1];
    }
    if (ports.empty()) return false;
    return listen(ports);
}

bool mongoose_server::listen(const std::string& ports) {
    server_.reset();  // a server started before stops first
    auto server = std::make_unique<MongooseServer>(ports);
    server->addServlet(std::make_shared<dispatcher>(*this), "*");
    if (!server->start()) return false;
    server_ = std::move(server);
    return true;
}

void mongoose_server::stop() {
    server_.reset();
}

int mongoose_server::port() const {
    return server_ ? server_->port() : 0;
}

void mongoose_server::add_servlet(servlet* handler, const std::string& path) {
    servlets_.add(handler, path);
}

void mongoose_server::remove_servlet(const std::string& path) {
    servlets_.remove(path);
}

servlet* mongoose_server::find_servlet(const std::string& path) const {
    // A substring test, not a pattern: "/" finds "/authorize", "/fs_scan" "/fs_scan_file_list".
    return servlets_.find(path);
}

}  // namespace osb
