// The local ingest of one item, and of a list of items.
#include "desktop/file_ingest.h"

#include <optional>
#include <string>
#include <vector>

#include "desktop/ingest_leftovers.h"
#include "desktop/ingest_tail.h"
#include "desktop/ingest_targets.h"
#include "foundation/file_ops.h"
#include "foundation/file_place.h"
#include "foundation/file_queries.h"
#include "foundation/file_sidecars.h"
#include "foundation/folder_listing.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/url.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "desktop";

bool stop(ingest_item& item, ingest_result result, const char* why) {
    item.result = result;
    logf(log_level::info, subsystem, "ingest of %s stopped: %s",
         url_without_login(item.source.url).c_str(), why);
    return false;
}

// The item's url names the file a copy was put in as, when it had to take another name.
void follow_renamed_target(std::string& url, const ingest_target& target) {
    if (url_scheme(url) == url_scheme_file && url_path(url) != target.path)
        url = make_url(target.path);
}

bool is_absolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

}  // namespace

bool ingest_file(ingest_item& item) {
    run_listings listings;
    return ingest_file(item, listings);
}

bool ingest_file(ingest_item& item, run_listings& listings) {
    // Source.
    const std::string source_scheme = url_scheme(item.source.url);
    const std::string source = url_path(item.source.url);
    if (source_scheme == url_scheme_ftp)
        return stop(item, ingest_source_unopened, "an FTP source needs the stream ingest");
    if (source_scheme == url_scheme_file && !file_exists(source))
        return stop(item, ingest_source_missing, "the source file does not exist");

    // What a run that ended left unfinished goes before any name is looked at, so that no
    // leftover of ours counts as an existing file.
    (void)settle_unfinished_placements();
    // Destination, settled by the collision policy. One time stamp serves the item.
    const std::string stamp = time_stamp_name();
    const std::string destination_scheme = url_scheme(item.destination.url);
    if (destination_scheme == url_scheme_ftp)
        return stop(item, ingest_destination_not_created,
                    "an FTP destination needs the stream ingest");
    ingest_target destination{url_path(item.destination.url), false, {}, {}};
    if (destination_scheme == url_scheme_file) {
        std::string name;
        base_name(destination.path, name);
        if (name.empty())
            return stop(item, ingest_destination_unnamed, "the destination has no name");
        const std::optional<ingest_target> settled =
            settle_ingest_target(destination.path, item.collision_policy, stamp);
        if (!settled) return stop(item, ingest_destination_exists, "the destination exists");
        if (settled->path != destination.path) item.destination.url = make_url(settled->path);
        destination = *settled;
    }
    if (!is_absolute(destination.path))
        return stop(item, ingest_destination_not_created, "the destination is no local path");
    if (same_file(source, destination.path))
        return stop(item, ingest_destination_exists, "the destination is the source itself");
    // A folder no file can be made in gives what the stream ingest gives, which opens its
    // destination first.
    if (is_read_only(parent_folder(destination.path)))
        return stop(item, ingest_destination_not_created, "the destination cannot be written");

    // Backup, settled as the destination is.
    std::optional<ingest_target> backup;
    if (!item.backup.url.empty()) {
        const std::string backup_scheme = url_scheme(item.backup.url);
        if (backup_scheme == url_scheme_ftp)
            return stop(item, ingest_backup_not_created, "an FTP backup needs the stream ingest");
        backup = ingest_target{url_path(item.backup.url), false, {}, {}};
        if (backup_scheme == url_scheme_file) {
            backup = settle_ingest_target(backup->path, item.collision_policy, stamp);
            if (!backup) return stop(item, ingest_destination_exists, "the backup file exists");
            if (backup->path != url_path(item.backup.url)) item.backup.url = make_url(backup->path);
        }
        if (!is_absolute(backup->path) || same_file(source, backup->path) ||
            backup->path == destination.path)
            return stop(item, ingest_backup_incomplete, "the backup cannot be written there");
    }

    // What an interrupted ingest left in the folders written to goes before anything is added.
    remove_ingest_leftovers(parent_folder(destination.path));
    if (backup) remove_ingest_leftovers(parent_folder(backup->path));

    if (backup) {
        copy_check check;
        const bool made = copy_to_ingest_target(source, *backup, {}, check);
        follow_renamed_target(item.backup.url, *backup);
        if (!made) return stop(item, ingest_backup_incomplete, "the backup copy failed");
    }

    // Main copy; a moved source may be let go only once its copy is proven whole. Its sidecars
    // are noted as still to come before it takes its name.
    coming_sidecars coming;
    coming.sources = find_sidecars(source, item.sidecar_extensions, listings);
    copy_check check;
    const bool copied =
        copy_to_ingest_target(source, destination, item.sidecar_extensions, check, &coming);
    follow_renamed_target(item.destination.url, destination);
    // A photo not copied brings no sidecar along: none may stand in the destination alone.
    if (!copied) {
        item.result = ingest_copy_incomplete;
        return true;
    }
    const bool moving = item.operation == ingest_move && source_scheme == url_scheme_file;
    ingest_tail tail;
    tail.source = source;
    tail.local_copy = destination.path;
    tail.moving = moving;
    tail.photo_unchanged = moving && copy_still_matches(source, destination.path, check);
    tail.sidecars = std::move(coming.sources);
    tail.noted = std::move(coming.notes);
    // Each sidecar into a new file beside the copy.
    tail.send = [&](const std::string& sidecar, const std::string& extension, copy_check& c,
                    std::string& landed) {
        landed = replace_extension(destination.path, extension);
        return copy_file(sidecar, landed, false, c);
    };
    tail.release = [](const std::string& path) { return move_to_trash(path); };
    tail.release_words = "go to the Trash";
    finish_ingest(item, tail);
    return true;
}

std::int32_t ingest_items(ingest_items_list& items) {
    std::int32_t succeeded = 0;
    run_listings listings;
    for (ingest_item& item : items) {
        // item.result holds the outcome, counted here.
        (void)ingest_file(item, listings);
        if (item.result == ingest_success) ++succeeded;
    }
    return succeeded;
}

}  // namespace osb
