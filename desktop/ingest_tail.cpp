// The sidecars, the source's release and the result at the end of either ingest road.
#include "desktop/ingest_tail.h"

#include <optional>

#include "foundation/case_fold.h"
#include "foundation/folder_listing.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/placement_records.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "desktop";

// The landed copy of a sidecar already placed whose name differs from target's only in case.
const std::string* same_but_case(const std::vector<std::string>& landed,
                                 const std::string& target) {
    const std::string_view name = last_component(target);
    for (const std::string& other : landed)
        if (same_folded(last_component(other), name) && last_component(other) != name &&
            parent_folder(other) == parent_folder(target))
            return &other;
    return nullptr;
}

}  // namespace

void finish_ingest(ingest_item& item, ingest_tail& tail) {
    item.result = ingest_success;
    bool may_let_go = tail.moving;
    // A sidecar that does not travel keeps its photo (and the other sidecars) with it.
    const auto keep_source = [&](const char* why, const std::string& sidecar) {
        logf(log_level::warning, subsystem,
             "ingest: the sidecar \"%s\" %s; \"%s\" stays where it is, with its sidecars",
             sidecar.c_str(), why, tail.source.c_str());
        may_let_go = false;
    };
    if (tail.moving && !tail.photo_unchanged) {
        logf(log_level::warning, subsystem,
             "ingest: \"%s\" changed while it was copied; it stays where it is",
             tail.source.c_str());
        item.result = ingest_source_kept;
        may_let_go = false;
    }

    // Each sidecar under its own extension beside the copy, the reader's first.
    std::optional<bool> copy_ignores_case;
    std::vector<std::string> landed, sent;
    // Every sidecar is noted as still to come beside the photo's copy until its turn is over, so
    // that the run after a kill brings it along: noted before the copy took its name, else now.
    std::vector<unfinished_note> to_come = std::move(tail.noted);
    tail.noted.clear();
    if (to_come.size() != tail.sidecars.size()) {
        to_come = std::vector<unfinished_note>(tail.sidecars.size());
        if (!tail.local_copy.empty()) {
            std::vector<std::string> targets;
            for (const std::string& sidecar : tail.sidecars) {
                std::string extension;
                file_extension(sidecar, extension);
                targets.push_back(replace_extension(tail.local_copy, extension));
            }
            note_sidecars_to_come(to_come, targets, tail.sidecars, tail.local_copy, std::nullopt);
        }
    }
    for (std::size_t i = 0; i < tail.sidecars.size(); ++i) {
        const std::string& sidecar = tail.sidecars[i];
        // Its note goes at the end of its turn, whatever the turn ends in.
        const unfinished_note turn_over = std::move(to_come[i]);
        std::string extension;
        file_extension(sidecar, extension);
        if (!tail.local_copy.empty()) {
            const std::string target = replace_extension(tail.local_copy, extension);
            if (const std::string* first = same_but_case(landed, target)) {
                if (!copy_ignores_case)
                    copy_ignores_case = folder_listing(parent_folder(*first)).ignores_case();
                if (*copy_ignores_case) {
                    logf(log_level::warning, subsystem,
                         "ingest: \"%s\" was not copied: the volume of \"%s\" does not tell it "
                         "from \"%s\", which was copied first (the sidecar the metadata reader "
                         "reads)",
                         sidecar.c_str(), tail.local_copy.c_str(), first->c_str());
                    if (item.result == ingest_success) item.result = ingest_sidecar_not_copied;
                    if (may_let_go) keep_source("cannot stand beside it there", sidecar);
                    continue;
                }
            }
        }
        copy_check check;
        std::string at;
        if (!tail.send(sidecar, extension, check, at)) {
            logf(log_level::warning, subsystem, "ingest: the sidecar \"%s\" was not copied",
                 sidecar.c_str());
            if (item.result == ingest_success) item.result = ingest_sidecar_not_copied;
            if (may_let_go) keep_source("was not copied", sidecar);
            continue;
        }
        if (!at.empty()) landed.push_back(at);
        if (!tail.moving) continue;
        const bool unchanged =
            source_unchanged(sidecar, check) && (at.empty() || copy_unchanged(at, check));
        if (!unchanged) {
            if (may_let_go) keep_source("changed while it was copied", sidecar);
            if (item.result == ingest_success) item.result = ingest_source_kept;
            continue;
        }
        sent.push_back(sidecar);
    }

    // A move lets go of the sidecars sent with the photo, then of the photo, once every copy is
    // made: a disk error or a kill in between leaves the photo at the source, never a sidecar
    // without it, and a sidecar that cannot be let go keeps the photo there too.
    if (!may_let_go) return;
    for (const std::string& sidecar : sent) {
        if (!tail.release(sidecar)) {
            logf(log_level::warning, subsystem,
                 "ingest: the sidecar \"%s\" was copied but could not %s; it stays where it is, "
                 "with \"%s\"",
                 sidecar.c_str(), tail.release_words, tail.source.c_str());
            item.result = ingest_source_kept;
            return;
        }
    }
    if (!tail.release(tail.source)) {
        logf(log_level::warning, subsystem,
             "ingest: \"%s\" was copied but could not %s; it stays where it is",
             tail.source.c_str(), tail.release_words);
        item.result = ingest_source_kept;
    }
}

}  // namespace osb
