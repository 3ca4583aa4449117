#include "app/platform/browser_pages.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "app/platform/glib_owners.h"
#include "foundation/log.h"

namespace osb::platform {

namespace {

bool desktop_session() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

void browser_pages::open(const std::string& url) {
    if (desktop_session()) {
        GError* raw = nullptr;
        bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
        glib_error error(raw);
        if (opened) return;
    }
    osb::log(osb::log_level::info, "app", "Open this page in a browser: " + url);
}

}  // namespace osb::platform
