// The core layer's servlet family: osb::servlet_request and osb::servlet_response (plain
// strings, name/value lists and byte buffers), and the servlet base whose handlers answer
// "501 Not Implemented". osb::mongoose_server (core_server.h) dispatches to them.
#pragma once

#include <string>
#include <string_view>

#include "imaging/bitmap.h"  // pix::data
#include "server/protocol/name_value_list.h"
#include "server/servlets/servlet_request.h"
#include "server/servlets/servlet_response.h"

namespace osb {

class servlet_request {
  public:
    // Takes the uri, the query string (empty without one) and the headers in the order sent.
    // The body is not read yet: a servlet checks what it must (the token) first.
    void init(ServletRequest& request);
    // Reads the body (once) and fills the parameters: those of a POST form body ("Content-Type"
    // exactly "application/x-www-form-urlencoded"), then those of the query string, both cut
    // at "&". False when the body was refused (over the server's limit, or no memory to keep
    // it) and so never read.
    [[nodiscard]] bool load_body();

    ServletRequest* record = nullptr;  // the web server's request, borrowed
    std::string uri;
    std::string query_string;
    name_value_list headers;
    name_value_list parameters;
    pix::data body;

  private:
    bool loaded_ = false;
    bool refused_ = false;
};

class servlet_response {
  public:
    servlet_response() = default;
    servlet_response(const servlet_response& other);
    servlet_response& operator=(const servlet_response&) = delete;

    // Appends a pair (a repeated name gives a repeated header).
    void add_header(std::string_view name, std::string_view value);
    void set_body(std::string_view text);
    std::string body_text() const;
    // The name or value at that position; empty beyond the list.
    std::string header_name(std::size_t index) const;
    std::string header_value(std::size_t index) const;
    // The raw bytes when there are any; else "HTTP/1.1 " status, the headers in order
    // ("Content-Length" appended when the body is not empty), a blank line and the body.
    void serialize(std::string& out) const;

    std::string status;
    name_value_list header_list;
    pix::data body;
    pix::data raw;
};

class servlet {
  public:
    virtual ~servlet() = default;

    // The four handlers answer send_not_implemented.
    virtual void do_get(servlet_request& request, servlet_response& response);
    virtual void do_post(servlet_request& request, servlet_response& response);
    virtual void do_put(servlet_request& request, servlet_response& response);
    virtual void do_delete(servlet_request& request, servlet_response& response);
    // The canned answers of the running front end: status, HTML body, "Content-Type".
    virtual void send_internal_error(servlet_response& response);
    virtual void send_not_found(servlet_response& response);
    virtual void send_not_implemented(servlet_response& response);
    // "%s -> %s" and "%s : %d" lines in the log.
    virtual void log_access(std::string_view name, std::string_view text);
    virtual void log_event(std::string_view name, std::string_view text);
    virtual void log_result(std::string_view name, int result);
};

class kv_servlet : public servlet {};

// The response of the running front end's canned answer (sendBadRequest, ...), copied.
void copy_response(const ServletResponse& from, servlet_response& to);

}  // namespace osb
