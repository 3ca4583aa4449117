// Opening a web page: in a desktop session (a display or a Wayland compositor is named) the
// user's default browser through GIO; otherwise, or when that fails, the address goes to the log.
#pragma once

#include "app/page_opener.h"

namespace osb::platform {

class browser_pages : public page_opener {
  public:
    void open(const std::string& url) override;
};

}  // namespace osb::platform
