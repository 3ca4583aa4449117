/*
 * Implements the core layer's greeting, authorization and data servlets. Each protected handler
 * calls core_token_matches first and load_body only after it passes. The greeting and
 * authorization servlets share core_greeting. The data servlet builds a data_source_request from
 * the path and body, and runs handle_request on the worker through post_and_wait. It then frames
 * the sign and answer with core_answer_frame.
 */
#include "server/servlets/core_servlets.h"

#include <cstdint>
#include <exception>

#include "foundation/log.h"
#include "server/protocol/access_token.h"
#include "server/servlets/greeting_servlets.h"
#include "server/servlets/servlet.h"

namespace osb {

namespace {

// The answer frame as this front end makes it: the sign's length counts its bytes exactly as
// the data source stored them (zero bytes included), unsigned 32-bit little-endian, then the
// sign and the answer bytes.
std::string core_answer_frame(const std::string& sign, const std::string& answer) {
    const auto length = static_cast<std::uint32_t>(sign.size());  // the body limit keeps it small
    std::string frame;
    // Four length bytes, lowest first: a sign "ab" with answer "xyz" gives 02 00 00 00 'a' 'b' 'x'
    // 'y' 'z'.
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>(length >> shift));
    return frame + sign + answer;
}

}  // namespace

bool core_token_matches(const servlet_request& request, const server_settings* settings) {
    if (!settings) return false;
    // Stays empty when no "oauth_token" header was sent; the name must match exactly, case
    // included, and only the first such header counts.
    std::optional<std::string> sent;
    for (std::size_t i = 0; i < request.headers.size(); ++i) {
        if (request.headers.names()[i] == "oauth_token") {
            sent = request.headers.values()[i];
            break;
        }
    }
    // The login is read from the settings on every call, so a changed login applies to the next
    // request.
    const server_login login = settings->login();
    return token_matches_digest(login.user_name, login.digest(), sent);
}

void core_greeting(servlet_request& request, servlet_response& response) {
    // A refused body gets the canned bad-request answer, so no greeting is built from unread
    // parameters.
    if (!request.load_body()) {
        copy_response(Servlet::sendBadRequest(), response);
        return;
    }
    response.status = "200 OK";
    response.add_header("Content-Type", "text/html");
    response.set_body("<html><body><p>Hello " + escape_html(request.parameters.get("name")) +
                      ", how are you?</p></body></html>");
}

void hello_servlet::do_get(servlet_request& request, servlet_response& response) {
    log_access("hello_servlet", request.uri);
    core_greeting(request, response);
    log_access("hello_servlet", request.uri);
}

void hello_servlet::do_post(servlet_request& request, servlet_response& response) {
    do_get(request, response);
}

authorize_servlet::authorize_servlet(std::shared_ptr<const server_settings> settings)
    : settings_(std::move(settings)) {}

void authorize_servlet::set_settings(std::shared_ptr<const server_settings> settings) {
    settings_ = std::move(settings);
}

void authorize_servlet::do_get(servlet_request& request, servlet_response& response) {
    // The token is checked before load_body, so an unauthorized client's body is never read,
    // whatever its size.
    if (!core_token_matches(request, settings_.get())) {
        copy_response(Servlet::sendUnauthorized(), response);
        log_access("authorize_servlet", "401 ERROR");
        return;
    }
    log_event("Authorization", "Accepted");
    log_access("authorize_servlet", request.uri);
    core_greeting(request, response);
    log_access("authorize_servlet", "");
}

void authorize_servlet::do_post(servlet_request& request, servlet_response& response) {
    do_get(request, response);
}

data_source_servlet::data_source_servlet(std::shared_ptr<const server_settings> settings,
                                         std::shared_ptr<run_loop> worker,
                                         data_source_handler data_source) {
    set_up(std::move(settings), std::move(worker), std::move(data_source));
}

void data_source_servlet::set_up(std::shared_ptr<const server_settings> settings,
                                 std::shared_ptr<run_loop> worker,
                                 data_source_handler data_source) {
    settings_ = std::move(settings);
    worker_ = std::move(worker);
    data_source_ = std::move(data_source);
}

void data_source_servlet::do_post(servlet_request& request, servlet_response& response) {
    // The token before any body byte is read.
    if (!core_token_matches(request, settings_.get())) {
        copy_response(Servlet::sendUnauthorized(), response);
        log_access("data_source_servlet", "Send 401 ERROR Unauthorized");
        return;
    }
    log_access("data_source_servlet", request.uri);
    data_source_request record;
    bool handed_over = false;
    if (request.load_body()) {
        // The uri's first character is dropped, "/x" giving "x"; an empty uri is passed as it is,
        // since substr(1) on an empty string throws std::out_of_range.
        record = make_data_request(request.uri.empty() ? request.uri : request.uri.substr(1),
                                   std::string(reinterpret_cast<const char*>(request.body.bytes()),
                                               request.body.length()));
        int result = 0;
        // A missing worker leaves handed_over false, and the request is then neither run nor its
        // result logged.
        handed_over = worker_ && worker_->post_and_wait([&] { result = handle_request(record); });
        if (handed_over) log_result(record.command, result);
    }
    // A 200 needs both a sign and an answer. A refused body, a missing worker or a data source
    // that left either empty gets the canned bad-request answer.
    if (handed_over && !record.datasign.empty() && !record.answer.empty()) {
        response.status = "200 OK";
        response.add_header("Content-Type", "application/octet-stream");
        const std::string frame = core_answer_frame(record.datasign, record.answer);
        response.set_body(frame);
        log_access("data_source_servlet", "");
    } else {
        copy_response(Servlet::sendBadRequest(), response);
        log_access("data_source_servlet", "Send 400 ERROR Unauthorized");
    }
}

int data_source_servlet::handle_request(data_source_request& request) {
    try {
        // A missing data source or missing settings falls through to clearing and returning 0, the
        // same outcome as an exception.
        if (data_source_ && settings_) return data_source_(request, settings_->switches());
    } catch (const std::exception& e) {
        osb::log(log_level::error, "server",
                 std::string("A data request ended with an error: ") + e.what());
    } catch (...) {
        osb::log(log_level::error, "server", "A data request ended with an error");
    }
    // Cleared so that do_post, which needs both non-empty, answers 400 rather than sending a
    // partial frame.
    request.datasign.clear();
    request.answer.clear();
    return 0;
}

}  // namespace osb
