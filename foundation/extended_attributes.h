// Carrying a file's extended attributes (tags and comments desktops keep there, access
// control lists) over to the new file that takes its place.
#pragma once

#include <string>

namespace osb {

// Gives the open file `to` every extended attribute of the file at `from` (a final symbolic
// link is not followed). Attributes this process may not set, or that the file system does not
// keep, are passed over; false on any other failure.
bool copy_extended_attributes(const std::string& from, int to);

}  // namespace osb
