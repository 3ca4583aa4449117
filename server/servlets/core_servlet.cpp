/*
 * Converts between the web server's ServletRequest and ServletResponse and the core layer's plain
 * request and response, and gives the servlet base its default answers and log lines. init fills a
 * request from the borrowed record, and load_body later reads the body and parameters once. A
 * response collects status, headers and body, which serialize writes as HTTP/1.1 text unless raw
 * bytes were set. The canned answers come from Servlet's static senders through copy_response.
 */
#include "server/servlets/core_servlet.h"

#include <cstring>
#include <new>
#include <span>

#include "foundation/log.h"
#include "server/servlets/servlet.h"

namespace osb {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(const pix::data& data) {
    return {reinterpret_cast<const char*>(data.bytes()), data.length()};
}

// Memory refused for a copy fails as a string's copy does, rather than leaving it empty.
void copy_data(const pix::data& from, pix::data& to) {
    // An empty source releases the target, so a copy of an empty buffer ends empty rather than
    // keeping old bytes.
    if (from.empty()) {
        to.release();
    } else if (!to.assign(from.view())) {
        throw std::bad_alloc();
    }
}

}  // namespace

// ---- servlet_request ----

void servlet_request::init(ServletRequest& request) {
    record = &request;
    uri = request.path().value_or("");
    query_string = request.query().value_or("");
    // name_value_list::add takes the value before the name, the same order add_header passes them
    // in.
    for (const auto& [name, value] : request.headerList()) headers.add(value, name);
}

bool servlet_request::load_body() {
    // A second call reports the first outcome without reading again, so several handlers may call
    // it.
    if (loaded_) return !refused_;
    loaded_ = true;
    // Without a record the call succeeds with an empty body and no parameters, not even those of
    // the query string.
    if (!record) return true;
    const RequestBody& sent = record->body();
    refused_ = sent.state == RequestBody::State::refused;
    if (refused_) return false;
    if (!sent.bytes.empty() && !body.assign(bytes_of(sent.bytes))) {
        // A body that cannot be kept is refused, not served as an empty one.
        logf(log_level::warning, "server", "No memory for a request body of %zu bytes",
             sent.bytes.size());
        refused_ = true;
        return false;
    }
    // Only an exact match is parsed as a form: "application/x-www-form-urlencoded; charset=UTF-8"
    // or a lower-case header name does not match.
    if (record->method() == "POST") {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (headers.names()[i] == "Content-Type" &&
                headers.values()[i] == "application/x-www-form-urlencoded") {
                parameters.parse(sent.bytes, "&");
                break;
            }
        }
    }
    parameters.parse(query_string, "&");
    return true;
}

// ---- servlet_response ----

servlet_response::servlet_response(const servlet_response& other)
    : status(other.status), header_list(other.header_list) {
    // Each buffer copy throws std::bad_alloc when memory is refused, so a copy never silently
    // lacks its body.
    copy_data(other.body, body);
    copy_data(other.raw, raw);
}

void servlet_response::add_header(std::string_view name, std::string_view value) {
    header_list.add(std::string(value), std::string(name));
}

void servlet_response::set_body(std::string_view text) {
    if (text.empty()) {
        body.release();
    } else if (!body.assign(bytes_of(text))) {
        throw std::bad_alloc();
    }
}

std::string servlet_response::body_text() const {
    return std::string(text_of(body));
}

std::string servlet_response::header_name(std::size_t index) const {
    return index < header_list.size() ? header_list.names()[index] : std::string();
}

std::string servlet_response::header_value(std::size_t index) const {
    return index < header_list.size() ? header_list.values()[index] : std::string();
}

void servlet_response::serialize(std::string& out) const {
    // Raw bytes, once set, are sent exactly as they are, in place of status, headers and body.
    if (!raw.empty() && raw.length() > 0) {
        out.assign(text_of(raw));
        return;
    }
    // Content-Length goes on a copy, so repeated calls never add it twice. Example: status "200
    // OK", one header Content-Type: text/html and body "hello" give "HTTP/1.1 200
    // OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello".
    name_value_list headers = header_list;
    if (body.length() > 0) headers.add(std::to_string(body.length()), "Content-Length");
    out = "HTTP/1.1 " + status + "\r\n";
    for (std::size_t i = 0; i < headers.size(); ++i) {
        out += headers.names()[i];
        out += ": ";
        out += headers.values()[i];
        out += "\r\n";
    }
    out += "\r\n";
    out += text_of(body);
}

// Headers are appended after any already in the target; a missing body releases the target's body
// through set_body's empty case.
void copy_response(const ServletResponse& from, servlet_response& to) {
    to.status = from.statusCode;
    for (const auto& [name, value] : from.headers()) to.add_header(name, value);
    to.set_body(from.body().value_or(""));
}

// ---- servlet ----

void servlet::do_get(servlet_request&, servlet_response& response) {
    send_not_implemented(response);
}
void servlet::do_post(servlet_request&, servlet_response& response) {
    send_not_implemented(response);
}
void servlet::do_put(servlet_request&, servlet_response& response) {
    send_not_implemented(response);
}
void servlet::do_delete(servlet_request&, servlet_response& response) {
    send_not_implemented(response);
}

void servlet::send_internal_error(servlet_response& response) {
    copy_response(Servlet::sendInternalError(), response);
}
void servlet::send_not_found(servlet_response& response) {
    copy_response(Servlet::sendNotFound(), response);
}
void servlet::send_not_implemented(servlet_response& response) {
    copy_response(Servlet::sendNotImplemented(), response);
}

void servlet::log_access(std::string_view name, std::string_view text) {
    // %.*s prints a string_view, which need not end in a null, by its length.
    osb::logf(log_level::debug, "server", "%.*s -> %.*s", static_cast<int>(name.size()),
              name.data(), static_cast<int>(text.size()), text.data());
}
void servlet::log_event(std::string_view name, std::string_view text) {
    osb::logf(log_level::debug, "server", "%.*s -> %.*s", static_cast<int>(name.size()),
              name.data(), static_cast<int>(text.size()), text.data());
}
void servlet::log_result(std::string_view name, int result) {
    osb::logf(log_level::debug, "server", "%.*s : %d", static_cast<int>(name.size()), name.data(),
              result);
}

}  // namespace osb
