// `kestrelview-server ctl ...`: sends one command to the running server over its control
// socket and prints the answer. The password of set-login is read from the terminal with echo
// off, or from standard input when that is not a terminal; never from the command line.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace osb {

// The exit status: 0 done, 1 refused or no server running, 2 a usage error.
int run_control_client(const std::vector<std::string>& arguments);

// A password from a stream that is not a terminal: everything, less one final line end.
std::string password_from_stream(std::istream& in);

// The control socket's path in the runtime folder; "" when there is none.
std::string control_socket_path();

}  // namespace osb
