// The core layer's three servlets: the greeting, the authorization check and the data servlet.
// They keep the running front end's guards: the token is checked before any body byte is read,
// an empty login never authorizes (constant-time compare), a body over the server's limit is
// refused unread, the greeting's name is HTML-escaped, and data requests run one at a time on
// the request worker.
#pragma once

#include <memory>

#include "foundation/run_loop.h"
#include "server/protocol/data_source_request.h"
#include "server/server_settings.h"
#include "server/servlets/core_servlet.h"

namespace osb {

// "<html><body><p>Hello NAME, how are you?</p></body></html>", NAME the escaped "name"
// parameter or empty; "400 ERROR" when the body was refused.
void core_greeting(servlet_request& request, servlet_response& response);

class hello_servlet : public kv_servlet {
  public:
    void do_get(servlet_request& request, servlet_response& response) override;
    void do_post(servlet_request& request, servlet_response& response) override;
};

// Checks the first "oauth_token" header against the login (read on every request).
class authorize_servlet : public kv_servlet {
  public:
    authorize_servlet() = default;
    explicit authorize_servlet(std::shared_ptr<const server_settings> settings);
    void set_settings(std::shared_ptr<const server_settings> settings);
    void do_get(servlet_request& request, servlet_response& response) override;
    void do_post(servlet_request& request, servlet_response& response) override;

  private:
    std::shared_ptr<const server_settings> settings_;
};

class data_source_servlet : public kv_servlet {
  public:
    data_source_servlet() = default;
    // Requests run on the worker (one at a time, in arrival order) through the data source.
    data_source_servlet(std::shared_ptr<const server_settings> settings,
                        std::shared_ptr<run_loop> worker, data_source_handler data_source);
    void set_up(std::shared_ptr<const server_settings> settings, std::shared_ptr<run_loop> worker,
                data_source_handler data_source);

    void do_post(servlet_request& request, servlet_response& response) override;
    // Runs one request through the data source; on the request worker. An exception leaves
    // the request without sign and answer. The data source's result.
    int handle_request(data_source_request& request);

  private:
    std::shared_ptr<const server_settings> settings_;
    std::shared_ptr<run_loop> worker_;
    data_source_handler data_source_;
};

// Whether the first "oauth_token" header matches the login; never for an empty login.
[[nodiscard]] bool core_token_matches(const servlet_request& request,
                                      const server_settings* settings);

}  // namespace osb
