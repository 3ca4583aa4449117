// The servlets that greet a client: HelloWorldServlet for "/hello" (no check) and
// AuthorizeServlet for "/authorize" (greets only a client that sends the access token).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "server/http/rate_gate.h"
#include "server/server_settings.h"
#include "server/servlets/servlet.h"
#include "server/user_notifier.h"

namespace osb {
// The text with "&", "<", ">", '"' and "'" written as HTML character references.
std::string escape_html(const std::string& text);
}  // namespace osb

// The longest "name" a greeting takes.
inline constexpr std::size_t maxGreetingName = 1024;

// "<html><body><p>Hello NAME, how are you?</p></body></html>" with the HTML-escaped "name"
// parameter, or "(null)" without one; "400 ERROR" when a form body was refused or the name is
// longer than maxGreetingName bytes.
ServletResponse greeting(ServletRequest& request);

class HelloWorldServlet : public ReportingServlet {
  public:
    HelloWorldServlet() : ReportingServlet("HelloWorld") {}
    ServletResponse doGet(ServletRequest& request) override;
    ServletResponse doPost(ServletRequest& request) override { return doGet(request); }
};

class AuthorizeServlet : public ReportingServlet {
  public:
    AuthorizeServlet(std::shared_ptr<const osb::server_settings> settings,
                     std::shared_ptr<osb::user_notifier> notifier);
    ServletResponse doGet(ServletRequest& request) override;
    ServletResponse doPost(ServletRequest& request) override { return doGet(request); }
    bool checksToken(std::string_view method) const override {
        return method == "GET" || method == "POST";
    }

  private:
    std::shared_ptr<const osb::server_settings> settings_;
    std::shared_ptr<osb::user_notifier> notifier_;
    osb::rate_gate notices_{std::chrono::minutes(1)};
};
