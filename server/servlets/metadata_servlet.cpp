#include "server/servlets/metadata_servlet.h"

#include <chrono>
#include <exception>

#include "foundation/heap_rest.h"
#include "foundation/log.h"
#include "server/http/serving_request.h"
#include "server/protocol/answer_frame.h"
#include "server/servlets/token_check.h"

namespace osb {

void notify_request_failure(const data_source_request& request, int result,
                            user_notifier& notifier) {
    if (result > 0) return;
    if (request.row && !request.row->failure_title.empty()) {
        notifier.post_user_notification(std::string(request.row->failure_title), "Error", false);
    }
}

}  // namespace osb

MetadataServlet::MetadataServlet(std::shared_ptr<const osb::server_settings> settings,
                                 std::shared_ptr<osb::run_loop> worker,
                                 osb::data_source_handler dataSource,
                                 std::shared_ptr<osb::user_notifier> notifier)
    : ReportingServlet("ImageServlet"),
      settings_(std::move(settings)),
      worker_(std::move(worker)),
      dataSource_(std::move(dataSource)),
      notifier_(std::move(notifier)) {}

std::optional<osb::answer_kind> MetadataServlet::lineKind(std::string_view method,
                                                         std::string_view path) const {
    if (method != "POST") return std::nullopt;
    if (path.starts_with('/')) path.remove_prefix(1);
    const osb::data_command* const command = osb::find_data_command(path);
    return command && command->large_answer ? osb::answer_kind::large : osb::answer_kind::small;
}

ServletResponse MetadataServlet::doPost(ServletRequest& request) {
    if (!hasValidToken(request, *settings_)) {
        ServletResponse response = sendUnauthorized();
        logPath("");
        return response;
    }
    const std::string path = request.path().value_or("");
    logPath(path);

    osb::data_source_request record;
    const RequestBody& body = request.body();
    bool handed_over = false;
    if (body.state != RequestBody::State::refused) {
        record = osb::make_data_request(path.empty() ? path : path.substr(1), body.bytes);
        // Its answer may be large: made on the data thread, one at a time, and counted as soon
        // as it is made, so that the server sees it among the answers held at once. A client
        // that has gone while its request waited for the data thread gets no work done.
        osb::serving_request* const room = osb::current_serving_request();
        handed_over = worker_ && worker_->post_and_wait([&] {
            if (room && room->client_gone()) return;
            request_arrive(record);
            if (room) room->counted(record.answer.size());
            // A picture's answer (however small its JPEG) leaves the buffers of its decode in
            // the heap: they go back to the system once no other request follows for a while.
            osb::rest_heap_later(*worker_);
        });
    }

    ServletResponse response;
    if (handed_over && !record.datasign.empty() && !record.answer.empty()) {
        response.statusCode = "200 OK";
        response.addHeader("Content-Type", "application/octet-stream");
        osb::framed_answer frame = osb::answer_frame(record.datasign, std::move(record.answer));
        response.setBody(std::move(frame.head), std::move(frame.answer));
    } else {
        response = failureResponse();
    }
    logPath("");
    return response;
}

void MetadataServlet::request_arrive(osb::data_source_request& request) const {
    int result = 0;
    try {
        if (dataSource_) result = dataSource_(request, settings_->switches());
    } catch (const std::exception& e) {
        osb::log(osb::log_level::error, "server",
                 std::string("A data request ended with an error: ") + e.what());
        request.datasign.clear();
        request.answer.clear();
        result = 0;
    } catch (...) {
        osb::log(osb::log_level::error, "server", "A data request ended with an error");
        request.datasign.clear();
        request.answer.clear();
        result = 0;
    }
    try {
        if (notifier_) osb::notify_request_failure(request, result, *notifier_);
    } catch (...) {
        // A notice that cannot be posted must not fail the request.
    }
}
