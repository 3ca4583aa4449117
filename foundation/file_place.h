// Putting a finished file under its name, the one way every copy, move, ingest, metadata write,
// export, report and download does it, on every volume: without replacing anything (by the
// no-replace rename, else a second hard link, else a reservation of the name by an exclusive
// create), or replacing the old file while it is kept aside for an undo (by an exchange, else a
// second link, else by moving it aside first). Whatever such a step leaves for a moment (a
// temporary, a reservation, an old file moved aside) is first noted in the process's record of
// unfinished placements (placement_records.h).
#pragma once

#include <string>

#include "foundation/placement_records.h"

namespace osb {

// Renames from to to (in the same folder) where nothing is at to yet; errno is EEXIST when
// something is. The name is taken atomically on every volume: by the no-replace rename, else by
// a second hard link that exists only where the name was free (the first name then goes), else
// by an exclusive reservation of the name that the rename then replaces (noted while it stands,
// and removed again when the rename fails). A folder may take only a free name as well.
[[nodiscard]] bool place_new(const std::string& from, const std::string& to);

// Renames from over the item at to, replacing it (one rename: the path names the old or the new
// file at every moment).
[[nodiscard]] bool place_over(const std::string& from, const std::string& to);

// Puts the file at from in place of the file at to, the old one kept under the free name aside
// until the caller is done with it: by an exchange, else by a second link under aside and a
// rename, else (a volume without links) by moving the old file to aside and the new one in.
// note records aside until the caller removes it (the old file) or puts it back, so that a
// later run puts the old file back when a kill left nothing at to. False, with the old file at
// to and the note clear, when it could not be done.
[[nodiscard]] bool place_keeping_old(const std::string& from, const std::string& to,
                                     std::string& aside, unfinished_note& note);

}  // namespace osb
