// Collision settling and the copy that never replaces a file.
#include "desktop/ingest_targets.h"

#include <sys/stat.h>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "metadata/photo_family.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "desktop";

// lstat does not follow links, so a dangling symlink or any other entry at the path counts as
// taken, and a renamed target never lands on an occupied name.
bool anything_at(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Notes the sidecars coming as still to come beside the photo about to take the name photo.
void note_coming(coming_sidecars* coming, const std::string& photo) {
    // With no record given or no sidecars, nothing is noted and any notes stay as they are.
    if (coming == nullptr || coming->sources.empty()) return;
    std::vector<std::string> targets;
    targets.reserve(coming->sources.size());
    for (const std::string& source : coming->sources) {
        std::string extension;
        file_extension(source, extension);
        targets.push_back(replace_extension(photo, extension));
    }
    // One note per source, in the same order as the targets built above, before
    // note_sidecars_to_come fills them.
    coming->notes.resize(coming->sources.size());
    note_sidecars_to_come(coming->notes, targets, coming->sources, photo, coming->photo);
}

}  // namespace

std::string time_stamped_path(const std::string& path, std::string_view stamp) {
    const std::string normal = normalize_path(path);
    const std::size_t slash = normal.rfind('/');
    const std::size_t dot = normal.rfind('.');
    // The cut falls at the last dot only when it lies after the last slash, so a dot in a folder
    // name is not taken for an extension: with stamp "S", "/a/img.jpg" gives "/a/img_S.jpg" and
    // "/a.b/img" gives "/a.b/img_S".
    const std::size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                ? dot
                                : normal.size();
    std::string out = normal.substr(0, cut);
    out += '_';
    out += stamp;
    out += normal.substr(cut);
    return out;
}

std::string renamed_path(const std::string& path, std::string_view stamp, int n) {
    // The number starts at 2, so n = 1 gives "img_S_2.jpg", the next name after the bare stamp.
    if (n == 0) return time_stamped_path(path, stamp);
    return time_stamped_path(path, std::string(stamp) + "_" + std::to_string(n + 1));
}

std::optional<ingest_target> settle_ingest_target(const std::string& path, std::uint8_t policy,
                                                  std::string_view stamp) {
    // asked and stamp are filled only under rename, because place_at_ingest_target falls back to
    // further names only when asked is not empty.
    ingest_target target{path, false, {}, {}};
    if (policy == collision_rename) {
        target.asked = path;
        target.stamp = std::string(stamp);
    }
    if (!file_exists(path)) return target;
    switch (policy) {
        case collision_replace:
            target.replaces = true;
            return target;
        case collision_rename:
            // A first guess: the name is only taken when the copy is put in.
            for (int n = 0; n < most_renamed_paths; ++n) {
                target.path = renamed_path(path, stamp, n);
                // n runs from 0 to 999; when every one of those names is occupied, the item gets
                // no target.
                if (!anything_at(target.path)) return target;
            }
            logf(log_level::warning, subsystem, "ingest: \"%s\" and %d renamed paths are taken",
                 path.c_str(), most_renamed_paths);
            return std::nullopt;
        default:
            // Skip and any unknown policy value give no target.
            return std::nullopt;
    }
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first, second;
    // Device and inode together identify a file; stat follows links, so a link and the file it
    // names count as one.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool copy_to_ingest_target(const std::string& from, ingest_target& target,
                           const std::vector<std::string>& sidecar_extensions, copy_check& check,
                           coming_sidecars* coming) {
    staged_copy staged;
    if (!stage_copy(from, target.path, staged, check)) {
        logf(log_level::warning, subsystem, "ingest: \"%s\" could not be copied beside \"%s\"",
             from.c_str(), target.path.c_str());
        return false;
    }
    // The copy's size and digest go into the record before it is placed, so the notes written by
    // note_coming name the photo a later run can recognise.
    if (coming != nullptr) coming->photo = placed_photo{check.size, check.digest};
    if (!place_at_ingest_target(staged, target, sidecar_extensions, coming)) return false;
    // Recorded only once the copy holds its final name, which may differ from the settled one
    // after a fallback.
    note_placed_copy(target.path, check);
    return true;
}

bool place_at_ingest_target(staged_copy& staged, ingest_target& target,
                            const std::vector<std::string>& sidecar_extensions,
                            coming_sidecars* coming) {
    // The file may have gone since the target was settled, so it is checked again; it must go
    // first because placing never replaces.
    if (target.replaces && file_exists(target.path)) {
        // The sidecars are found before their photo goes, and stay while another photo of the
        // stem reads them (a raw beside the JPEG replaced).
        const std::vector<std::string> sidecars =
            meta::sidecars_going_with(target.path, sidecar_extensions);
        // On failure nothing is lost: the old photo and its sidecars stay, and the staged copy is
        // not placed.
        if (!move_to_trash(target.path)) {
            logf(log_level::warning, subsystem,
                 "ingest: \"%s\" could not go to the Trash; it stays and is not replaced",
                 target.path.c_str());
            return false;
        }
        // A sidecar that cannot go is only logged, since its photo is already in the Trash and the
        // new copy must still be placed.
        for (const std::string& sidecar : sidecars) {
            if (!move_to_trash(sidecar))
                logf(log_level::warning, subsystem,
                     "ingest: the sidecar \"%s\" could not go to the Trash", sidecar.c_str());
        }
    }
    bool taken = false;
    // Notes are written before each attempt, for the name about to be taken, so a kill right after
    // the rename leaves a record naming that copy.
    note_coming(coming, target.path);
    if (staged.place(target.path, &taken)) return true;
    // Another ingest took the name since it was settled: the next free one, under "rename".
    for (int n = 0; taken && !target.asked.empty() && n < most_renamed_paths; ++n) {
        const std::string next = renamed_path(target.asked, target.stamp, n);
        // Skips the name just tried, e.g. when settling chose n = 0 and that name was then taken.
        if (next == target.path) continue;
        note_coming(coming, next);
        if (staged.place(next, &taken)) {
            logf(log_level::info, subsystem,
                 "ingest: \"%s\" was taken meanwhile; the copy is \"%s\"", target.path.c_str(),
                 next.c_str());
            target.path = next;
            return true;
        }
    }
    logf(log_level::warning, subsystem, "ingest: the copy could not be put in at \"%s\"%s",
         target.path.c_str(), taken ? ": the name is taken" : "");
    // With no copy placed, the notes name nothing, so they are dropped rather than handed on.
    if (coming != nullptr) coming->notes.clear();
    return false;
}

bool copy_still_matches(const std::string& source, const std::string& target,
                        const copy_check& check) {
    // A copy that is the source itself (same device and inode) fails the check, since letting the
    // source go would take the copy with it.
    return source_unchanged(source, check) && copy_unchanged(target, check) &&
           !same_file(source, target);
}

}  // namespace osb
