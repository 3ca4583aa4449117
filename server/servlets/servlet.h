// Servlet: the base of every servlet, with default handlers that answer "501 Not Implemented"
// and the canned error answers; AccessLogDelegate: who hears when requests begin and end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/http/answer_kind.h"
#include "server/servlets/servlet_request.h"
#include "server/servlets/servlet_response.h"

namespace osb {
class run_loop;
}

// Told of every request a servlet serves: a non-empty path when it begins, the empty text when
// it ends. Called on the main thread; the servlet never waits for it.
class AccessLogDelegate {
  public:
    virtual ~AccessLogDelegate() = default;
    virtual void didLogAccess(const std::string& servlet, const std::string& path) = 0;
};

class Servlet {
  public:
    virtual ~Servlet() = default;

    // The defaults log "Override me if you want to support GET!" (POST, PUT, DELETE likewise)
    // and answer sendNotImplemented(). The server calls only doGet and doPost.
    virtual ServletResponse doGet(ServletRequest& request);
    virtual ServletResponse doPost(ServletRequest& request);
    virtual ServletResponse doPut(ServletRequest& request);
    virtual ServletResponse doDelete(ServletRequest& request);

    // Whether a request of the method is refused without the access token (the server slows
    // down the clients that send wrong ones before it serves them). None by default.
    virtual bool checksToken(std::string_view /*method*/) const { return false; }
    // The kind of answer of a request of the method to the path when it may wait in line
    // behind others before it is answered (the data requests wait for the request worker);
    // none for the others, which the server serves on threads of their own. None by default.
    virtual std::optional<osb::answer_kind> lineKind(std::string_view /*method*/,
                                                     std::string_view /*path*/) const {
        return std::nullopt;
    }

    // "500 Internal Server Error", "404 Not Found", "501 Not Implemented": an HTML page with
    // "Content-Type" "text/html".
    static ServletResponse sendInternalError();
    static ServletResponse sendNotFound();
    static ServletResponse sendNotImplemented();

    // "401 ERROR" and "400 ERROR" with their short HTML body and no "Content-Type"; each logs
    // its "Send ..." line.
    static ServletResponse sendUnauthorized();
    static ServletResponse sendBadRequest();
    // "200 ERROR" with its short HTML body and no "Content-Type": the image servlet's answer to
    // a data request that gave nothing; logs "Send 200 ERROR".
    static ServletResponse sendImageError();
};

// A servlet that reports the requests it serves to its delegate, on the main loop.
class ReportingServlet : public Servlet {
  public:
    // The delegate (not owned) hears reports posted to the main loop (not owned; both must
    // outlive the loop's queued tasks). Without a main loop the delegate is called directly.
    void setDelegate(AccessLogDelegate* delegate, osb::run_loop* mainLoop);

  protected:
    // servletName is the name sent with each report ("HelloWorld", "ImageServlet").
    explicit ReportingServlet(std::string servletName) : name_(std::move(servletName)) {}
    // Reports the path (begin) or "" (end) without waiting.
    void logPath(const std::string& path) const;

  private:
    std::string name_;
    AccessLogDelegate* delegate_ = nullptr;
    osb::run_loop* mainLoop_ = nullptr;
};
