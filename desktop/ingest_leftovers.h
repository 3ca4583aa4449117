// Leftovers of an ingest that was killed while it copied: the hidden temporary files its copies
// are written under (is_copy_temporary_name) stay in the destination folder when the process
// dies before it renames or removes them. The next ingest into that folder clears them away.
#pragma once

#include <string>

namespace osb {

// Looks through the folder (not below it; a folder reached through a link is looked through
// where the link leads) for regular files of the temporaries' name form, owned by this user and
// last changed before this process started, that no copy holds live any more
// (inspect_temporary): one a copy is known to have made is removed; one whose origin cannot be
// proven (the user's own file of that name, say) goes to the Trash. Nothing else is touched:
// not a file of another name, a link, a folder, nor a temporary a copy in any process is still
// writing. Each folder is looked through once per process; later calls for it do nothing. A
// folder that cannot be looked through is named in the log with the reason. The number of
// files removed or sent to the Trash by this call.
int remove_ingest_leftovers(const std::string& folder);

}  // namespace osb
