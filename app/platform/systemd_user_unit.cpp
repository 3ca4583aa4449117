#include "app/platform/systemd_user_unit.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/log.h"

namespace osb::platform {

namespace {

std::string user_name() {
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return "$USER";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

systemd_user_unit::systemd_user_unit(std::shared_ptr<command_runner> runner)
    : runner_(std::move(runner)) {}

bool systemd_user_unit::start_at_login() {
    return runner_->run({"systemctl", "--user", "is-enabled", "--quiet", user_unit_name}).status ==
           0;
}

bool systemd_user_unit::set_start_at_login(bool on) {
    command_result done =
        runner_->run({"systemctl", "--user", on ? "enable" : "disable", user_unit_name});
    if (done.status != 0) {
        osb::log(osb::log_level::warning, "app",
                 std::string("The user unit ") + user_unit_name + " could not be " +
                     (on ? "enabled" : "disabled") + ": " + trimmed(done.output));
        return false;
    }
    if (on) {
        osb::log(osb::log_level::info, "app",
                 std::string("The user unit ") + user_unit_name +
                     " is enabled: Kestrelview Server starts with your session. To keep it "
                     "running while you are not logged in: loginctl enable-linger " +
                     user_name());
    } else {
        osb::log(osb::log_level::info, "app",
                 std::string("The user unit ") + user_unit_name + " is disabled");
    }
    return true;
}

bool has_display() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace osb::platform
