// Where an ingest's copies land: an existing file at a target is settled by the item's collision
// policy, and a copy is completed beside its target before it is put in place, never replacing
// a file; under the policy "rename" a name another ingest took meanwhile gives way to the next
// free one. Shared by the local and the stream ingest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ingest_item.h"
#include "foundation/file_ops.h"
#include "foundation/placement_records.h"

namespace osb {

// The target of one copy once the policy has settled what stands there.
struct ingest_target {
    std::string path;
    // A file is at path now, to go to the Trash (with its sidecars) once the new copy is
    // complete beside it.
    bool replaces = false;
    // Under the policy "rename": the path asked for and the stamp, from which the next free
    // name is made when path is taken by the time the copy is put in. Empty otherwise.
    std::string asked;
    std::string stamp;
};

// A photo's sidecars that are to follow its copy: noted as still to come, in one record write,
// before the copy takes its name (so that a run after a kill right there brings them), each
// note then handed on to the end of the ingest, which clears it once its sidecar's turn is over.
struct coming_sidecars {
    // The source's sidecars, as find_sidecars gives them.
    std::vector<std::string> sources;
    // One note per source, written as the copy is put in.
    std::vector<unfinished_note> notes;
    // The photo's copy about to take its name, by which a later run knows it again.
    std::optional<placed_photo> photo;
};

// The most names tried for one copy under the policy "rename".
inline constexpr int most_renamed_paths = 1000;

// path itself when no file is there; otherwise by policy: replace keeps path and marks it,
// rename gives the first of the time-stamped path and then the numbered ones
// (renamed_path) at which nothing is, and skip, or any other value, gives nothing.
[[nodiscard]] std::optional<ingest_target> settle_ingest_target(const std::string& path,
                                                                std::uint8_t policy,
                                                                std::string_view stamp);

// The folder of path, "/", its name without extension, "_", the stamp, and its extension.
std::string time_stamped_path(const std::string& path, std::string_view stamp);

// The names the policy "rename" tries, in order: for n = 0 the time-stamped path, then the
// time-stamped path with "_2", "_3" and so on after the stamp.
std::string renamed_path(const std::string& path, std::string_view stamp, int n);

// Whether the two paths name one existing file (the same device and inode).
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

// Copies from to the target, checked: completed under a hidden name beside it, then put in as
// place_at_ingest_target does (target.path tells where it went). False, with the old file kept,
// when the copy, the Trash or the rename fails.
[[nodiscard]] bool copy_to_ingest_target(const std::string& from, ingest_target& target,
                                         const std::vector<std::string>& sidecar_extensions,
                                         copy_check& check, coming_sidecars* coming = nullptr);

// Puts a finished copy in at the target: when the target replaces a file, that file and then
// its sidecars go to the Trash first; the copy is then renamed in without replacing anything.
// When another has taken the name meanwhile, the policy "rename" puts the copy in under the
// next free renamed_path and sets target.path to it. False, with the old file kept unless it
// already went to the Trash, when the Trash or the rename fails or the name is taken. The
// sidecars coming (when given) are noted beside each name the copy is about to take, and their
// notes cleared when it takes none.
[[nodiscard]] bool place_at_ingest_target(staged_copy& staged, ingest_target& target,
                                          const std::vector<std::string>& sidecar_extensions,
                                          coming_sidecars* coming = nullptr);

// Whether the source still is what was copied and the copy at target still holds it: the
// source has the size and modification time the check found, and the copy that size and the
// time as closely as its volume keeps times (copy_unchanged; the digest was compared when the
// copy was read back). A source is only let go when this holds.
[[nodiscard]] bool copy_still_matches(const std::string& source, const std::string& target,
                                      const copy_check& check);

}  // namespace osb
