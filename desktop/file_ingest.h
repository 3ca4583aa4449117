// Carrying out ingest items: each file is checked, its collision settled, its backup and main
// copies made, its source let go on a move, and its sidecars brought along; the item's result
// byte records the outcome. No copy ever replaces a file, and a source is let go only when its
// copy is proven whole.
#pragma once

#include <cstdint>

#include "desktop/ingest_item.h"

namespace osb {

class run_listings;

// Ingests one item with local file operations. True when it reached the main copy, whatever
// the copy's outcome (results 1, 8, 10, 11); false when a check stopped it before (2 to 7, 9).
[[nodiscard]] bool ingest_file(ingest_item& item);
// The same where the sidecars are looked up in the run's listings of the source folders, each
// folder read once for a whole list.
[[nodiscard]] bool ingest_file(ingest_item& item, run_listings& listings);

// ingest_file on every item in order, each source folder read once for the sidecars; the number
// of items whose result is 1.
std::int32_t ingest_items(ingest_items_list& items);

// The stream variant: reads and writes through streams, also from and to FTP servers, and
// deletes a moved local source (and its sidecars) instead of sending them to the Trash. True
// when source and destination streams existed and the main copy ran (results 1, 8, 10, 11).
[[nodiscard]] bool ingest_file_by_stream(ingest_item& item);

}  // namespace osb
