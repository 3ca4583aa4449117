// The routes of the server, in one place: "/hello" to the greeting, "/authorize" to the
// authorization check, and every registered data path of the data command table to the data
// servlet. Both front ends (and the tests and benches that stand a server up) register them
// through add_served_routes, so the fourteen paths are written nowhere else.
#pragma once

#include <string>

#include "server/protocol/data_commands.h"

namespace osb {

// Calls add(target, path) for each route, in this order: hello for "/hello", authorize for
// "/authorize", then data for each data path in table order.
template <class Target, class Add>
void add_served_routes(Add&& add, const Target& hello, const Target& authorize,
                       const Target& data) {
    add(hello, std::string("/hello"));
    add(authorize, std::string("/authorize"));
    for (const std::string& path : data_paths()) add(data, path);
}

}  // namespace osb
