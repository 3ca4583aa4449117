#include "server/servlets/servlet.h"

#include "foundation/log.h"
#include "foundation/log_limit.h"
#include "foundation/run_loop.h"

namespace {

ServletResponse html_page(const char* status, const char* body) {
    ServletResponse response;
    response.statusCode = status;
    response.addHeader("Content-Type", "text/html");
    response.setBodyString(body);
    return response;
}

// The server logs each refusal with the client's address, a bounded number of times; this
// line is for debugging.
ServletResponse short_error(const char* status, const char* body, const char* log) {
    ServletResponse response;
    response.statusCode = status;
    response.setBodyString(body);
    osb::log(osb::log_level::debug, "server", log);
    return response;
}

}  // namespace

ServletResponse Servlet::doGet(ServletRequest&) {
    static osb::log_limit lines;  // a client can ask as often as it likes
    lines.log(osb::log_level::warning, "server", "Override me if you want to support GET!");
    return sendNotImplemented();
}

ServletResponse Servlet::doPost(ServletRequest&) {
    static osb::log_limit lines;  // a client can ask as often as it likes
    lines.log(osb::log_level::warning, "server", "Override me if you want to support POST!");
    return sendNotImplemented();
}

ServletResponse Servlet::doPut(ServletRequest&) {
    static osb::log_limit lines;  // a client can ask as often as it likes
    lines.log(osb::log_level::warning, "server", "Override me if you want to support PUT!");
    return sendNotImplemented();
}

ServletResponse Servlet::doDelete(ServletRequest&) {
    static osb::log_limit lines;  // a client can ask as often as it likes
    lines.log(osb::log_level::warning, "server", "Override me if you want to support DELETE!");
    return sendNotImplemented();
}

ServletResponse Servlet::sendInternalError() {
    return html_page("500 Internal Server Error",
                     "<html><head><title>500 - Internal Server Error</title></head><body><h1>500 "
                     "- Internal Server Error</h1></body></html>");
}

ServletResponse Servlet::sendNotFound() {
    return html_page("404 Not Found",
                     "<html><head><title>404 - Not Found</title></head><body><h1>404 - Not "
                     "Found</h1></body></html>");
}

ServletResponse Servlet::sendNotImplemented() {
    return html_page("501 Not Implemented",
                     "<html><head><title>501 - Not Implemented</title></head><body><h1>501 - Not "
                     "Implemented</h1></body></html>");
}

ServletResponse Servlet::sendUnauthorized() {
    return short_error("401 ERROR", "<html><body><p>401 ERROR Unauthorized</p></body></html>",
                       "Send 401 ERROR Unauthorized");
}

ServletResponse Servlet::sendBadRequest() {
    return short_error("400 ERROR", "<html><body><p>400 ERROR Bad Request</p></body></html>",
                       "Send 400 ERROR Bad Request");
}

ServletResponse Servlet::sendImageError() {
    return short_error("200 ERROR", "<html><body><p>200 ERROR</p></body></html>",
                       "Send 200 ERROR");
}

void ReportingServlet::setDelegate(AccessLogDelegate* delegate, osb::run_loop* mainLoop) {
    delegate_ = delegate;
    mainLoop_ = mainLoop;
}

void ReportingServlet::logPath(const std::string& path) const {
    if (!delegate_) return;
    if (!mainLoop_) {
        delegate_->didLogAccess(name_, path);
        return;
    }
    // A quit main loop drops the report: the server is going away.
    (void)mainLoop_->post(
        [delegate = delegate_, name = name_, path] { delegate->didLogAccess(name, path); });
}
