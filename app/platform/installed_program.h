// Where the program is installed (`cmake --install`, <prefix>/bin/kestrelview-server of the
// configured prefix), and which program start at login names: the installed one, not a build
// tree's.
#pragma once

#include <string>

namespace osb::platform {

std::string installed_program_path();

// The status icons (Status.svg, Status1.svg ... StatusHighlighted.svg, StatusAttention.svg):
// the installed ones (<prefix>/share/kestrelview-server/icons) when there, else the source
// tree's.
std::string icons_folder();

// `installed` when that file is there; else `running` (a build that was never installed),
// with a log line saying so.
std::string program_to_start(const std::string& installed, const std::string& running);

}  // namespace osb::platform
