// Start at login on a freedesktop.org desktop: an autostart entry
// $XDG_CONFIG_HOME/autostart/kestrelview-server.desktop that runs this program. Its presence
// (not hidden, not switched off, naming this program) is the check mark; a change to the
// entry from anywhere (the desktop's settings remove or re-create it) is reported.
#pragma once

#include <memory>
#include <string>

#include "app/login_items.h"
#include "app/platform/file_watch.h"

namespace osb::platform {

class autostart_entry : public login_items {
  public:
    // The entry in `folder` runs `program` (an absolute path).
    autostart_entry(std::string folder, std::string program);
    [[nodiscard]] bool startAtLogin() override;
    [[nodiscard]] bool setStartAtLogin(bool on) override;
    std::string failureReason() const override { return failure_; }
    // Watches the entry's file.
    void observe(std::function<void()> login_items_changed) override;

    std::string entry_path() const { return folder_ + "/kestrelview-server.desktop"; }

  private:
    std::string folder_;
    std::string program_;
    std::string failure_;
    std::unique_ptr<file_watch> watch_;
};

// $XDG_CONFIG_HOME/autostart ("" when no home folder is known).
std::string autostart_folder();
// The running program's absolute path (/proc/self/exe); "" when unknown.
std::string own_program_path();

// The program path written as an Exec value's first word: quoted when it holds a character
// the Desktop Entry rules reserve, with '"', '`', '$' and '\' escaped inside the quotes, and
// every '%' doubled.
std::string exec_quote(const std::string& program);
// The first word of an Exec value with quoting and doubled '%' undone; "" when it is malformed.
std::string exec_program(const std::string& exec);

}  // namespace osb::platform
