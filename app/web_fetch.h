// Fetching a small web page as text (the address-check page, the reachability probe, the
// update feed), behind an interface so that tests give their own.
#pragma once

#include <string>

namespace osb {

struct fetch_result {
    bool ok = false;
    std::string text;   // the page, valid UTF-8, when ok
    int code = 0;       // the failure's code, for the log
    std::string error;  // the failure's description, for the log
};

class web_fetcher {
  public:
    virtual ~web_fetcher() = default;
    // Fetches the URL; any answer with a body of UTF-8 text counts, whatever its status.
    // Callable from any thread.
    [[nodiscard]] virtual fetch_result fetch(const std::string& url) = 0;
    // At quit: fetches under way end soon as failures, and later ones fail at once.
    virtual void cancel() {}
};

}  // namespace osb
