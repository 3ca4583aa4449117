// The tray's actions carried out by the application delegate, on the main loop: a row's
// command as `ctl` runs it, the dialogs' values and saves, and the menu's fresh read when a
// panel opens it.
#pragma once

#include "app/app_delegate.h"
#include "app/control_commands.h"
#include "app/platform/status_tray.h"

namespace osb::platform {

class delegate_tray_actions : public tray_actions {
  public:
    explicit delegate_tray_actions(AppDelegate& delegate) : delegate_(delegate) {}
    control_reply choose(const std::string& command) override {
        return run_control_command(delegate_, {command});
    }
    int port(bool public_port) override {
        return public_port ? delegate_.publicPort() : delegate_.privatePort();
    }
    control_reply save_port(bool public_port, const std::string& text) override {
        return delegate_.savePort(public_port, text);
    }
    std::string user_name() override { return delegate_.settings()->login().user_name; }
    control_reply save_login(const std::string& user_name, const std::string& password) override {
        return delegate_.saveLogin(user_name, password);
    }
    [[nodiscard]] bool started() override { return delegate_.splashReady(); }
    void menu_will_open() override { delegate_.menuWillOpen(); }

  private:
    AppDelegate& delegate_;
};

}  // namespace osb::platform
