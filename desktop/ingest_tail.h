// The end of an ingest, the same for the local and the stream road once the photo's copy is in
// place: its sidecars follow it (the one the metadata reader reads first, under its own
// extension), a move lets go of the source only when the photo and every sidecar it took were
// copied unchanged, and the item's result says what happened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/ingest_item.h"
#include "foundation/file_ops.h"
#include "foundation/placement_records.h"

namespace osb {

// Copies one sidecar with the extension given (its own) beside the photo's copy; fills the
// check of the copy and the local path it landed at ("" for a copy elsewhere, an upload).
using sidecar_sender = std::function<bool(const std::string& sidecar, const std::string& extension,
                                          copy_check& check, std::string& landed)>;

// Lets go of a source file (the Trash, or deletion); false when it stays.
using source_release = std::function<bool(const std::string& path)>;

struct ingest_tail {
    // The local source; "" when the source is not a local file (no sidecars, nothing let go).
    std::string source;
    // The photo's copy when it is a local file, to learn whether its volume ignores case.
    std::string local_copy;
    // A move of a local source.
    bool moving = false;
    // Whether the photo's source is still what was copied (asked only of a move).
    bool photo_unchanged = false;
    // The source's sidecars, as find_sidecars gives them.
    std::vector<std::string> sidecars;
    // Their notes as sidecars still to come, one each, written before the photo's copy took its
    // name (placement_records.h); where they are not, finish_ingest writes them.
    std::vector<unfinished_note> noted;
    sidecar_sender send;
    source_release release;
    // What release does, for the log: "go to the Trash", "be deleted".
    const char* release_words = "";
};

// After the photo's copy is in place: sets the result 1, brings the sidecars along and, for a
// move, lets go of the source's sidecars and then of the source when the photo and every sidecar
// it should take were copied unchanged (a sidecar that cannot be let go keeps the photo, with the
// result 11); otherwise the source and its sidecars stay together, with the result
// 11 when something changed while it was copied or could not be let go, and 10 when a sidecar
// was not copied (each said in the log). A second sidecar of one extension that differs from
// one already copied only in case is not copied where the copy's volume ignores case (it cannot
// hold both): said in the log with the result 10, and a move then keeps the photo and all its
// sidecars where they are. The tail's notes are cleared as each sidecar's turn ends.
void finish_ingest(ingest_item& item, ingest_tail& tail);

}  // namespace osb
