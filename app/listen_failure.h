// Why the HTTP server could not listen on its port, in a few words for the status menu: the
// port is tried once more the way the server binds it, and the error named.
#pragma once

#include <string>

namespace osb {

// "is in use", "is reserved for the administrator" or "cannot be opened (<error>)", for the
// port on the address ("" for every address of the host).
std::string listen_failure(const std::string& address, int port);

}  // namespace osb
