// osb::ingest_item: one file of an ingest, with where it comes from, where it goes, its backup
// copy and, once ingested, the outcome. Items are plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/open_option.h"

namespace osb {

// Outcome of ingesting one item; 0 until it is ingested.
enum ingest_result : std::uint8_t {
    ingest_not_done = 0,
    ingest_success = 1,
    ingest_source_missing = 2,
    ingest_source_unopened = 3,
    ingest_destination_not_created = 4,
    ingest_destination_exists = 5,
    ingest_destination_unnamed = 6,
    ingest_backup_not_created = 7,
    ingest_copy_incomplete = 8,
    ingest_backup_incomplete = 9,
    ingest_sidecar_not_copied = 10,
    // A move whose copy is made, but whose source stays where it was (it changed while it was
    // copied, or it could not go to the Trash or be deleted).
    ingest_source_kept = 11,
};

enum ingest_operation : std::uint8_t { ingest_copy = 1, ingest_move = 2 };
enum ingest_collision : std::uint8_t {
    collision_replace = 1,
    collision_skip = 2,
    collision_rename = 3,
};

struct ingest_item {
    open_option source;       // the file to ingest
    open_option destination;  // "file://" and the local path (user and password empty)
    open_option backup;       // the same form, or an empty url when no backup is made
    std::vector<std::string> sidecar_extensions;
    std::uint8_t operation = ingest_copy;
    std::uint8_t collision_policy = collision_replace;
    std::uint8_t flag = 1;  // carried along; nothing reads it
    std::uint8_t result = ingest_not_done;
};

using ingest_items_list = std::vector<ingest_item>;

}  // namespace osb
