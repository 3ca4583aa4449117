#include "server/servlets/mongoose_server.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/log.h"
#include "foundation/log_text.h"
#include "server/http/listen_socket.h"
#include "server/http/request_head.h"
#include "server/protocol/access_token.h"

namespace {

// The path as a log line may show it (osb::shown_in_log), at most 200 bytes.
std::string loggable(std::string_view path) {
    std::string out = osb::shown_in_log(path.substr(0, 200));
    if (path.size() > 200) out += "...";
    return out;
}

// The request target of a head that could not be read, for the log.
std::string_view target_of(std::string_view head) {
    const std::size_t first = head.find(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t end = head.find_first_of(" \r\n", first + 1);
    return head.substr(first + 1, end == std::string_view::npos ? end : end - first - 1);
}

}  // namespace

MongooseServer::MongooseServer(std::string listeningPorts, osb::connection_limits limits,
                               osb::backoff_settings backoff)
    : listeningPorts_(std::move(listeningPorts)),
      backoff_(backoff),
      connections_(
          limits,
          osb::connection_policy{
              [this](const std::string& key, const ArrivedRequest& arrived) {
                  // Whether its token is right is not looked at before its turn.
                  return backoff_.wait_until(key, asksToken(arrived));
              },
              [this](const std::string& key, const RequestHead& head) {
                  return admitted(key, head);
              },
              [this](const ArrivedRequest& arrived,
                     bool token) -> std::optional<osb::answer_kind> {
                  // Only a request with the token may get a large answer.
                  if (!token) return std::nullopt;
                  const std::shared_ptr<Servlet> servlet = servletFor(arrived);
                  if (!servlet) return std::nullopt;
                  return servlet->lineKind(arrived.parsed->record.method,
                                           *arrived.parsed->record.path);
              },
              // Known by its address alone: it showed the right token after its turn.
              [this](const std::string& key) { return backoff_.known_good(key); }},
          [this](const osb::request_client& client, ArrivedRequest& arrived) {
              return handle(client, arrived);
          }) {}

MongooseServer::MongooseServer(int port) : MongooseServer(std::to_string(port)) {}

MongooseServer::~MongooseServer() {
    connections_.stop();
}

bool MongooseServer::start() {
    if (running_) return true;
    std::string error;
    std::vector<osb::unique_fd> listeners = osb::open_listeners(listeningPorts_, error);
    if (listeners.empty() || !connections_.start(std::move(listeners))) {
        osb::log(osb::log_level::error, "server",
                 "The web server could not listen on " + listeningPorts_ +
                     (error.empty() ? std::string() : " (" + error + ")"));
        return false;
    }
    running_ = true;
    return true;
}

int MongooseServer::port() const {
    return running_ ? connections_.port() : 0;
}

void MongooseServer::setSettings(std::shared_ptr<const osb::server_settings> settings) {
    settings_ = std::move(settings);
}

bool MongooseServer::hasToken(const RequestHead& head) const {
    // The token as the servlets find it: a later header of the name replaces an earlier one.
    std::optional<std::string> token;
    for (const auto& [name, value] : head.record.headers) {
        if (name == "oauth_token") token = value;
    }
    if (!settings_ || !token) return false;
    const osb::server_login login = settings_->login();
    return osb::token_matches_digest(login.user_name, login.digest(), token);
}

osb::admitted_request MongooseServer::admitted(const std::string& key,
                                               const RequestHead& head) {
    // Only a path that checks the token takes the larger body with it; any other treats every
    // request as without it.
    osb::admitted_request admitted;
    admitted.token = checksToken(head) && hasToken(head);
    admitted.most_body = admitted.token ? maxBodySize : maxUntrustedBodySize;
    if (admitted.token) backoff_.succeeded(key);
    return admitted;
}

std::shared_ptr<Servlet> MongooseServer::servletFor(const ArrivedRequest& arrived) const {
    if (arrived.headTooLarge || !arrived.parsed || !arrived.parsed->record.path) return nullptr;
    return servlets_.find(*arrived.parsed->record.path);
}

bool MongooseServer::checksToken(const RequestHead& head) const {
    if (!head.record.path) return false;
    const std::shared_ptr<Servlet> servlet = servlets_.find(*head.record.path);
    return servlet && servlet->checksToken(head.record.method);
}

bool MongooseServer::asksToken(const ArrivedRequest& arrived) const {
    return !arrived.headTooLarge && arrived.parsed && checksToken(*arrived.parsed);
}

void MongooseServer::addServlet(std::shared_ptr<Servlet> servlet, std::string path) {
    servlets_.add(std::move(servlet), std::move(path));
}

void MongooseServer::removeServletForPath(const std::string& path) {
    servlets_.remove(path);
}

namespace {

// A servlet's answer as the connection loop sends it: the head made from the response, then
// its body, both held here until sent.
class servlet_reply final : public osb::reply {
  public:
    explicit servlet_reply(ServletResponse response) : response_(std::move(response)) {
        pieces_ = response_.toPieces(head_);
    }
    std::span<const std::string_view> pieces() const override { return pieces_; }

  private:
    ServletResponse response_;
    std::string head_;
    std::vector<std::string_view> pieces_;
};

}  // namespace

std::unique_ptr<osb::reply> MongooseServer::answer(const osb::request_client& client,
                                                   ServletResponse response,
                                                   std::string_view path) {
    const std::string& status = response.statusCode;
    if ((status.rfind("400 ", 0) == 0 || status.rfind("401 ", 0) == 0) &&
        refusals_.pass(client.key)) {
        refusalLines_.log(osb::log_level::warning, "server",
                          "Refused " + client.address + " with " + status + " for " +
                              loggable(path));
    }
    if (status.rfind("401 ", 0) == 0 && backoff_.failed(client.key)) {
        backoffLines_.log(osb::log_level::warning, "server",
                          "Wrong tokens from " + client.key + ": its requests wait from now on");
    }
    return std::make_unique<servlet_reply>(std::move(response));
}

std::unique_ptr<osb::reply> MongooseServer::handle(const osb::request_client& client,
                                                   ArrivedRequest& arrived) {
    if (arrived.headTooLarge) {
        return answer(client, Servlet::sendBadRequest(), "(request head too large)");
    }
    const std::string_view head = arrived.head;
    if (!arrived.parsed) {
        // Malformed, or a path holding an encoded NUL byte.
        return answer(client, Servlet::sendBadRequest(), target_of(head));
    }
    RequestRecord& record = arrived.parsed->record;
    const std::string path = record.path.value_or(std::string(target_of(head)));
    std::shared_ptr<Servlet> servlet = record.path ? servlets_.find(*record.path) : nullptr;
    if (!servlet) return answer(client, Servlet::sendNotFound(), path);
    const std::string method = record.method;
    // The body has arrived with the head (or was refused unread).
    ServletRequest request(std::move(record),
                           [body = std::move(arrived.body)]() mutable { return std::move(body); });
    std::optional<ServletResponse> response;
    try {
        if (method == "GET") {
            response = servlet->doGet(request);
        } else if (method == "POST") {
            response = servlet->doPost(request);
        }
    } catch (...) {
        response = Servlet::sendInternalError();
    }
    // Any other method gets no answer: the connection is closed.
    if (!response) return nullptr;
    return answer(client, std::move(*response), path);
}
