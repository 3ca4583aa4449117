#include "app/platform/browser_pages.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "server/server_log.h"

namespace osb::platform {

namespace {

bool desktop_session() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

struct error_free {
    void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

void browser_pages::open(const std::string& url) {
    if (desktop_session()) {
        GError* raw = nullptr;
        bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
        std::unique_ptr<GError, error_free> error(raw);
        if (opened) return;
    }
    log_line("Open this page in a browser: " + url);
}

}  // namespace osb::platform
