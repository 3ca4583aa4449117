/*
 * Tries the default browser only when a display or Wayland variable is set; otherwise, or when
 * opening fails, the address goes to the log for the user to open.
 */
#include "app/platform/browser_pages.h"

#include <cstdlib>

#include "foundation/log.h"
#include "foundation/url_open.h"

namespace osb::platform {

namespace {

// A variable that is set but empty counts as unset, so DISPLAY="" alone means no desktop session.
bool desktop_session() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

void browser_pages::open(const std::string& url) {
    if (desktop_session() && osb::open_url(url)) return;
    osb::log(osb::log_level::info, "app", "Open this page in a browser: " + url);
}

}  // namespace osb::platform
