// The requests that reach remote files: osb::web_request, the base of the FTP and HTTP
// requests, and osb::web_reponse, the base of their responses. A caller fills a request (url,
// command, login, arguments), calls execute on its own thread and owns the response it gets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/transfer_settings.h"
#include "foundation/platform/curl_setup.h"
#include "foundation/property.h"
#include "foundation/stream.h"
#include "foundation/thread_request.h"

namespace osb {

// A response: code 0 when the command completed, and the bytes received in its body stream.
class web_reponse : public thread_reponse {
  public:
    virtual stream* body_stream() { return nullptr; }
};

class web_request : public thread_request {
  public:
    // The limits below from the process-wide transfer settings.
    web_request();

    // Carries out nothing and returns null; the FTP and HTTP requests do the transfer.
    std::unique_ptr<thread_reponse> execute() override;
    // Clears the cancelled flag, then sets url.
    virtual void set_url(std::string_view new_url);
    // The bytes to send with the command; none here.
    virtual stream* body_stream() { return nullptr; }

    property<std::string> url;
    std::string command;
    property<int> spare_number;        // nothing reads or sets it
    property<std::string> spare_text;  // nothing reads or sets it
    property<std::string> header;
    // The transfer's time limits: the connection must be made within 10 seconds, and a
    // transfer that moves fewer bytes a second than the settings' speed floor for their window
    // ends.
    platform::web_limits limits{std::chrono::milliseconds(10000), std::chrono::milliseconds(0),
                                std::chrono::seconds(30), 4096, 5};
    // The most bytes of an answer held in memory, of a listing, and of a file written to the
    // disk as it arrives; an answer that would pass its cap fails with request_too_large.
    std::int64_t memory_cap = 0;
    std::int64_t listing_cap = 0;
    std::int64_t disk_cap = 0;
    // The whole time of a listing or a command without a file (0: none), and of one reply on
    // the control connection (never longer than the speed window when that is set).
    std::chrono::seconds small_request_time{0};
    std::chrono::seconds reply_time{0};
    // After this grace, a file's transfer ends with CURLE_OPERATION_TIMEDOUT once its average
    // since it began is below the speed floor, or once it has taken the grace and its size
    // (announced, else its cap) at the floor.
    std::chrono::seconds speed_grace{0};
    // When set, a transfer also ends once it holds true (a caller's cancel that is not this
    // request's own); it must outlive execute.
    const std::atomic<bool>* stop = nullptr;

    // Takes every limit above from another request.
    void take_limits_of(const web_request& other);

  protected:
    // What execute does last, as the base request does: off its own thread the request's
    // cancelled flag is cleared (on its own thread the caller keeps the result).
    void finish_execute();
};

// Codes of the failures found before anything is sent (libcurl's own codes are positive, an
// HTTP answer other than 2xx gives its status).
inline constexpr int request_refused = -1;      // a text that may not be sent
inline constexpr int request_unsupported = -2;  // a command or scheme this request does not do
inline constexpr int request_too_large = -3;    // the answer passed its size cap; nothing is kept

}  // namespace osb
