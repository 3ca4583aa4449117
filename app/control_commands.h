// The `ctl` subcommands: each row action and dialog of the status menu, carried out on the main
// loop by the application delegate.
//   status                      the menu's rows, the icon and any notice
//   public-port [PORT]          the desired public port dialog: shows, or saves PORT
//   private-port [PORT]         the private port dialog
//   login                       the login dialog's current values (the password masked)
//   set-login USER PASSWORD     saves the login (the client reads the password, never argv)
//   read-folder-thumbnail       toggles the switch
//   support-writing             toggles the switch
//   start-at-login              toggles start at login
//   help                        opens the help page
//   update                      opens the product page while an update is announced
//   quit                        quits
#pragma once

#include "app/app_delegate.h"
#include "app/control_socket.h"

namespace osb {

control_reply run_control_command(AppDelegate& delegate, const control_request& words);

// The usage text of `kestrelview-server ctl`.
const char* control_usage();

}  // namespace osb
