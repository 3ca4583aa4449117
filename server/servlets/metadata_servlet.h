// MetadataServlet: the one servlet behind the twelve data paths. It checks the access token,
// hands the request to the request worker thread, where the data source carries it out, waits
// for it and answers with the answer frame. ImageServlet is its earlier form, which nothing
// registers.
#pragma once

#include <memory>

#include "foundation/run_loop.h"
#include "server/protocol/data_commands.h"
#include "server/protocol/data_source_request.h"
#include "server/server_settings.h"
#include "server/servlets/servlet.h"
#include "server/user_notifier.h"

namespace osb {

// Tells the user about an edit that did nothing: when the result is 0 or less and the request's
// row of the data command table has a failure title ("Rotate Images", "Move to trash",
// "Change Metadata"), that title with "Error" (no sound). Anything else posts nothing.
void notify_request_failure(const data_source_request& request, int result,
                            user_notifier& notifier);

}  // namespace osb

class MetadataServlet : public ReportingServlet {
  public:
    // Requests run on the worker (kept alive as long as the servlet) through the data source.
    MetadataServlet(std::shared_ptr<const osb::server_settings> settings,
                    std::shared_ptr<osb::run_loop> worker, osb::data_source_handler dataSource,
                    std::shared_ptr<osb::user_notifier> notifier);

    ServletResponse doPost(ServletRequest& request) override;
    bool checksToken(std::string_view method) const override { return method == "POST"; }
    // Every POST waits in line; its answer is large by its command's row (data_commands.h).
    std::optional<osb::answer_kind> lineKind(std::string_view method,
                                             std::string_view path) const override;

    // Runs one data request; on the request worker thread. Every exception is caught and
    // leaves the request without sign and answer.
    void request_arrive(osb::data_source_request& request) const;

  protected:
    // The answer to a request that gave no sign or no answer: "400 ERROR".
    virtual ServletResponse failureResponse() const { return sendBadRequest(); }

  private:
    std::shared_ptr<const osb::server_settings> settings_;
    std::shared_ptr<osb::run_loop> worker_;
    osb::data_source_handler dataSource_;
    std::shared_ptr<osb::user_notifier> notifier_;
};

// ImageServlet: the earlier form of the data servlet, registered on no path. It serves a data
// request exactly as MetadataServlet does (the same token check, the same hand-over to the
// request worker thread, the same answer frame) except that a request that gives no sign or no
// answer is answered "200 ERROR".
class ImageServlet : public MetadataServlet {
  public:
    using MetadataServlet::MetadataServlet;

  protected:
    ServletResponse failureResponse() const override { return sendImageError(); }
};
