// Leftovers of an ingest that was killed while it copied: the hidden temporary files its copies
// are written under (is_copy_temporary_name) stay in the destination folder when the process
// dies before it renames or removes them. The next ingest into that folder removes them.
#pragma once

#include <string>

namespace osb {

// Removes from the folder (not below it) the hidden copy temporaries that an earlier process
// left: regular files of exactly that name form, owned by this user, last changed before this
// process started. Nothing else is touched: not a file of another name, a link, a folder, nor a
// temporary of a copy this process (or a process started later) may still be writing. Each
// folder is looked through once per process; later calls for it do nothing. The number of
// files removed by this call.
int remove_ingest_leftovers(const std::string& folder);

}  // namespace osb
