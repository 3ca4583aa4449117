// osb::http_request: a GET of an http or https url (redirects followed to http and https only),
// and osb::http_reponse, its answer: the HTTP status and the body received.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/web_request.h"
#include "foundation/mem_stream.h"

namespace osb {

class http_reponse : public web_reponse {
  public:
    // status -1, body opened empty and growable.
    http_reponse();
    stream* body_stream() override { return &body; }

    // The status of the last answer (after redirects); -1 when none came.
    property<int> status{-1};
    mem_stream body;
};

class http_request : public web_request {
  public:
    // command "GET", header "Content-type: application/xml", the user agent below, body
    // opened empty and growable.
    http_request();

    // GET url (a url without a scheme is taken as http). code 0 and the body when the answer
    // is 2xx; else an empty body and a code that is not 0: the status of an answer other than
    // 2xx, libcurl's code when the transfer failed (time-outs, refused connection, too many
    // redirects, cancel), request_refused when the url or the user agent holds a line break or a
    // zero byte or the url a login, request_unsupported for another command or scheme. A
    // refused request sends nothing. The reason goes to the log, the url without a login.
    std::unique_ptr<thread_reponse> execute() override;
    // Sets url (the change events fire when it differs).
    void set_url(std::string_view new_url) override;
    stream* body_stream() override { return &body; }

    property<std::string> user_agent{
        "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.1) Gecko/20061204 "
        "Firefox/2.0.0.1"};
    mem_stream body;
    std::uint32_t spare_word = 0;  // nothing reads it

  private:
    int get(http_reponse& answer);
};

}  // namespace osb
