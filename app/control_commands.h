// The `ctl` subcommands: each row action and dialog of the status menu, carried out on the main
// loop by the application delegate.
//   status                      the menu's rows, the icon and any notice
//   public-port [PORT]          the desired public port dialog: shows, or saves PORT
//   private-port [PORT]         the private port dialog
//   login                       the login dialog's current values (the password masked)
//   set-login USER PASSWORD     saves the login (the client reads the password, never argv)
//   read-folder-thumbnail [on|off]  sets the switch (toggles it without a word)
//   support-writing [on|off]    sets the switch
//   start-at-login [on|off]     sets start at login
//   help                        the commands (the client prints them without a server)
//   help-page                   opens the help page
//   update                      opens the product page while an update is announced
//   quit                        quits
#pragma once

#include <optional>
#include <string_view>

#include "app/app_delegate.h"
#include "app/control_socket.h"

namespace osb {

control_reply run_control_command(AppDelegate& delegate, const control_request& words);

// "on" and "off" as a switch's wanted state; none for any other word.
[[nodiscard]] std::optional<bool> switch_word(std::string_view word);

// The usage text of `kestrelview-server ctl`.
const char* control_usage();

}  // namespace osb
