// Carrying a file's extended attributes (tags and comments desktops keep there, access
// control lists) over to the new file that takes its place.
#pragma once

#include <sys/types.h>

#include <string>

namespace osb {

// Gives the open file `to` every extended attribute of the file at `from` (a final symbolic
// link is not followed), and no access control list when `from` has none (a new file takes one
// from its folder's default list). Attributes this process may not set, or that the file
// system does not keep or take, are passed over; so are the integrity records of the old
// contents (security.evm, security.ima). `mode` holds the permission bits the new file is
// about to get: when an access control list cannot be carried, its group bits are narrowed to
// what the list gave the owning group (with a list they stand for the widest access it
// grants). False on any other failure. Call it before setting the mode: user attributes need
// a file the process may write.
[[nodiscard]] bool copy_extended_attributes(const std::string& from, int to, mode_t& mode);

}  // namespace osb
