// Start at login on a box without a desktop session: the systemd user unit
// kestrelview-server.service (installed with the program) enabled or disabled through
// `systemctl --user`. Enabling logs that `loginctl enable-linger` keeps the server running
// while the user is not logged in; a failure says why and what to do next. The unit's enable
// link is watched, so a change made elsewhere is reported.
#pragma once

#include <memory>
#include <string>

#include "app/login_items.h"
#include "app/platform/command_runner.h"
#include "app/platform/file_watch.h"

namespace osb::platform {

inline constexpr const char* user_unit_name = "kestrelview-server.service";

class systemd_user_unit : public login_items {
  public:
    // `config_home` is the folder systemctl --user writes its links under ($XDG_CONFIG_HOME);
    // "" leaves them unwatched.
    explicit systemd_user_unit(std::shared_ptr<command_runner> runner,
                               std::string config_home = {});
    // `systemctl --user is-enabled --quiet kestrelview-server.service` answers 0.
    [[nodiscard]] bool startAtLogin() override;
    // `systemctl --user enable|disable kestrelview-server.service`; a failure is logged with
    // what systemctl said, and failureReason() adds the next step.
    [[nodiscard]] bool setStartAtLogin(bool on) override;
    std::string failureReason() const override { return failure_; }
    // Watches the unit's link in default.target.wants, which enabling makes and disabling
    // removes.
    void observe(std::function<void()> login_items_changed) override;

  private:
    std::shared_ptr<command_runner> runner_;
    std::string config_home_;
    std::string failure_;
    std::unique_ptr<file_watch> watch_;
};

// Whether the process runs in a graphical session (DISPLAY or WAYLAND_DISPLAY is set): there
// start at login is an XDG autostart entry, elsewhere the systemd user unit.
[[nodiscard]] bool has_display();

// What to do after systemctl refused to enable or disable the unit with `said`.
std::string user_unit_next_step(const std::string& said, bool on);

}  // namespace osb::platform
