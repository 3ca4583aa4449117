/*
 * Escapes text for HTML and builds the greeting page that HelloWorldServlet and AuthorizeServlet
 * both serve. AuthorizeServlet checks the access token first and may post a user notice when the
 * check fails.
 */
#include "server/servlets/greeting_servlets.h"

#include "server/servlets/token_check.h"

namespace osb {

std::string escape_html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each of the five characters becomes its reference, and every other byte passes unchanged:
    // "a<b" gives "a&lt;b".
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace osb

ServletResponse greeting(ServletRequest& request) {
    const auto& parameters = request.parameters();
    if (request.bodyRefused()) return Servlet::sendBadRequest();
    auto found = parameters.find("name");
    // Escaping may make a name six times longer: a long one would make a large answer.
    if (found != parameters.end() && found->second.size() > maxGreetingName)
        return Servlet::sendBadRequest();
    // A missing name greets "(null)". A name at the 1024-byte limit made of double quotes escapes
    // to 6144 bytes, since "&quot;" takes six.
    std::string name = found == parameters.end() ? "(null)" : osb::escape_html(found->second);
    ServletResponse response;
    response.statusCode = "200 OK";
    response.addHeader("Content-Type", "text/html");
    response.setBodyString("<html><body><p>Hello " + name + ", how are you?</p></body></html>");
    return response;
}

ServletResponse HelloWorldServlet::doGet(ServletRequest& request) {
    logPath(request.path().value_or(""));
    ServletResponse response = greeting(request);
    logPath("");
    return response;
}

AuthorizeServlet::AuthorizeServlet(std::shared_ptr<const osb::server_settings> settings,
                                   std::shared_ptr<osb::user_notifier> notifier)
    : ReportingServlet("HelloWorld"),
      settings_(std::move(settings)),
      notifier_(std::move(notifier)) {}

ServletResponse AuthorizeServlet::doGet(ServletRequest& request) {
    if (!hasValidToken(request, *settings_)) {
        // The notifier is checked before notices_, so the gate is not consulted when no notifier
        // is set. settings_ must be non-null, since it is dereferenced on every request.
        if (notifier_ && notices_.pass()) {
            notifier_->post_user_notification("Authorization", "Unauthorized", true);
        }
        ServletResponse response = sendUnauthorized();
        // An unauthorized request logs an empty path, not the one it sent.
        logPath("");
        return response;
    }
    logPath(request.path().value_or(""));
    ServletResponse response = greeting(request);
    logPath("");
    return response;
}
