// Start at login on a box without a desktop session: the systemd user unit
// kestrelview-server.service (installed with the program) enabled or disabled through
// `systemctl --user`. Enabling logs that `loginctl enable-linger` keeps the server running
// while the user is not logged in.
#pragma once

#include <memory>
#include <string>

#include "app/login_items.h"
#include "app/platform/command_runner.h"

namespace osb::platform {

inline constexpr const char* user_unit_name = "kestrelview-server.service";

class systemd_user_unit : public login_items {
  public:
    explicit systemd_user_unit(std::shared_ptr<command_runner> runner);
    // `systemctl --user is-enabled --quiet kestrelview-server.service` answers 0.
    bool start_at_login() override;
    // `systemctl --user enable|disable kestrelview-server.service`; a failure is logged with
    // what systemctl said.
    bool set_start_at_login(bool on) override;

  private:
    std::shared_ptr<command_runner> runner_;
};

// Whether the process runs in a graphical session (DISPLAY or WAYLAND_DISPLAY is set): there
// start at login is an XDG autostart entry, elsewhere the systemd user unit.
bool has_display();

}  // namespace osb::platform
