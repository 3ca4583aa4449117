// Folder listings read once, the sidecar match over them, and the listings kept across calls.
#include "foundation/folder_listing.h"

#include <dirent.h>
#include <errno.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "foundation/case_fold.h"
#include "foundation/path.h"
#include "foundation/volume_calls.h"

namespace osb {
namespace {

// Longer than any volume's time stamp step (FAT's is two seconds).
constexpr long grace_seconds = 2;

// The path without its extension, as replace_extension cuts it.
std::string stem_of(std::string_view path) {
    std::string stem = replace_extension(normalize_path(path), ".");
    stem.pop_back();
    return stem;
}

bool same_stamp(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool unchanged(const struct stat& then, const struct stat& now) {
    return then.st_dev == now.st_dev && then.st_ino == now.st_ino &&
           same_stamp(then.st_mtim, now.st_mtim) && same_stamp(then.st_ctim, now.st_ctim);
}

// When the folder last changed, in whole seconds rounded up: its change time, which every
// change of its entries sets from the clock (its modification time may be set to anything).
long last_change(const struct stat& info) {
    return static_cast<long>(info.st_ctim.tv_sec) + (info.st_ctim.tv_nsec > 0 ? 1 : 0);
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The most names a listing's probe tries before it takes the folder as telling cases apart.
constexpr int most_probes = 4;

// What one probe of a folder's listed name tells.
enum class probed { ignores_case, tells_case, cannot_tell };

// Looks the name up under its case-turned spelling (its ASCII letters turned where it has any,
// which every such volume takes for the name): a volume that finds a file there although the
// listing holds no such name compares names without regard to case (whatever inode number its
// driver gives that spelling: FUSE drivers give each its own). A name without letters, or one
// that went since the listing was read, cannot tell.
probed probe(const std::string& folder, const std::vector<std::string>& names,
             const std::string& name) {
    const std::string turned = turned_case(name);
    if (turned == name) return probed::cannot_tell;
    // Both spellings side by side: only a volume that tells them apart holds them.
    if (std::binary_search(names.begin(), names.end(), turned)) return probed::tells_case;
    const volume_calls& calls = current_volume_calls();
    struct stat info;
    if (calls.lookup(join_path(folder, turned).c_str(), &info) == 0) return probed::ignores_case;
    if (errno != ENOENT) return probed::cannot_tell;
    return calls.lookup(join_path(folder, name).c_str(), &info) == 0 ? probed::tells_case
                                                                     : probed::cannot_tell;
}

}  // namespace

folder_listing::folder_listing(std::string folder) : folder_(std::move(folder)) {
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names_.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names_.begin(), names_.end());
    read_ = true;
    // One name with a letter tells how the volume compares names; another is tried when it
    // cannot tell.
    int tries = 0;
    for (const std::string& name : names_) {
        const probed told = probe(folder_, names_, name);
        if (told == probed::cannot_tell) {
            if (turned_case(name) != name && ++tries == most_probes) break;
            continue;
        }
        ignores_case_ = told == probed::ignores_case;
        break;
    }
    if (!ignores_case_) return;
    folded_.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) folded_.emplace_back(fold_case(names_[i]), i);
    std::sort(folded_.begin(), folded_.end());
}

bool folder_listing::holds(std::string_view name) const {
    return std::binary_search(names_.begin(), names_.end(), name);
}

bool folder_listing::stands_for(std::string_view listed, std::string_view spelling) const {
    if (listed == spelling || !ignores_case_ || holds(spelling)) return false;
    // Spellings apart in the case of ASCII letters alone are one on every volume that ignores
    // case (the probe found this one so), and such a volume lists a name once.
    if (same_ignoring_ascii_case(listed, spelling)) return true;
    // Beyond ASCII only a lookup tells, and only where no other listed name folds as the
    // spelling does: the lookup cannot say which of them it found.
    const std::string folded = fold_case(spelling);
    const auto [first, last] = std::equal_range(
        folded_.begin(), folded_.end(), std::pair<std::string, std::size_t>(folded, 0),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    if (last - first != 1 || names_[first->second] != listed) return false;
    struct stat info;
    return current_volume_calls().lookup(join_path(folder_, spelling).c_str(), &info) == 0;
}

std::vector<std::string> folder_listing::sidecar_names(std::string_view path,
                                                       const string_list& extensions) const {
    std::vector<std::string> found;
    if (extensions.empty()) return found;
    const std::string file = normalize_path(path);
    if (file.empty()) return found;
    const std::string stem = stem_of(file);
    const std::string_view stem_name = last_component(stem);
    const std::string_view own_name = last_component(file);
    // The file itself, under the name it is listed by where that is not the name asked for.
    const auto is_own = [&](std::string_view name) {
        return name == own_name || stands_for(name, own_name);
    };
    // (extension's place in the list, not the reader's name, name)
    std::vector<std::tuple<std::size_t, bool, std::string_view>> matches;
    // rest: what follows the stem in the name (as the volume compares names).
    const auto match = [&](std::string_view name, std::string_view rest) {
        if (rest.empty() || is_own(name)) return;
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            std::string_view wanted = extensions[i];
            std::string_view given = rest;
            if (!wanted.starts_with('.')) {
                if (rest.front() != '.') return;
                given = rest.substr(1);
            }
            if (!same_ignoring_ascii_case(given, wanted)) continue;
            // A stem spelled otherwise is the file's only where the volume finds the name under
            // the file's spelling of the stem.
            const std::string_view name_stem = name.substr(0, name.size() - rest.size());
            if (name_stem != stem_name &&
                !stands_for(name, std::string(stem_name) + std::string(rest)))
                return;
            const bool readers =
                name.substr(0, stem_name.size()) == stem_name && given == lower_ascii(wanted);
            matches.emplace_back(i, !readers, name);
            return;
        }
    };
    if (ignores_case_) {
        // The names that begin with the stem in any case lie together in the folded listing.
        const std::string folded_stem = fold_case(stem_name);
        for (auto it = std::lower_bound(folded_.begin(), folded_.end(),
                                        std::pair<std::string, std::size_t>(folded_stem, 0));
             it != folded_.end() && std::string_view(it->first).starts_with(folded_stem); ++it) {
            const std::string_view name = names_[it->second];
            // The extension keeps its length in bytes through the folding (ASCII).
            const std::size_t rest = it->first.size() - folded_stem.size();
            if (rest < name.size()) match(name, name.substr(name.size() - rest));
        }
    } else {
        // The names that begin with the stem lie together in the sorted listing.
        for (auto it = std::lower_bound(names_.begin(), names_.end(), stem_name);
             it != names_.end() && std::string_view(*it).starts_with(stem_name); ++it)
            match(*it, std::string_view(*it).substr(stem_name.size()));
    }
    std::sort(matches.begin(), matches.end());
    found.reserve(matches.size());
    for (const auto& [index, other, name] : matches) found.push_back(join_path(folder_, name));
    return found;
}

std::string sidecar_folder(std::string_view path) {
    return parent_folder(stem_of(path));
}

const folder_listing& run_listings::of(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(folder, folder_listing(folder)).first;
    return it->second;
}

kept_listings::kept_listings(const time_source& clock, std::size_t most)
    : clock_(clock), most_(std::max<std::size_t>(most, 1)) {}

std::shared_ptr<const folder_listing> kept_listings::of(const std::string& folder) {
    // The time before the folder is looked at: a change the read may have missed is later.
    const long read_at = static_cast<long>(clock_.now().tv_sec);
    struct stat before;
    if (::stat(folder.c_str(), &before) != 0 || !S_ISDIR(before.st_mode)) return nullptr;
    {
        const std::lock_guard hold(lock_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->folder != folder) continue;
            if (unchanged(it->seen, before)) {
                kept_.splice(kept_.begin(), kept_, it);
                return kept_.front().listing;
            }
            kept_.erase(it);
            break;
        }
    }
    auto listing = std::make_shared<const folder_listing>(folder);
    if (!listing->read()) return nullptr;
    // Kept only when the folder did not change during the read, nor within the grace before it.
    struct stat after;
    if (::stat(folder.c_str(), &after) != 0 || !unchanged(before, after) ||
        last_change(after) + grace_seconds > read_at)
        return listing;
    const std::lock_guard hold(lock_);
    kept_.remove_if([&](const kept& k) { return k.folder == folder; });
    kept_.push_front(kept{folder, after, listing});
    while (kept_.size() > most_) kept_.pop_back();
    return listing;
}

kept_listings& process_listings() {
    static kept_listings listings;
    return listings;
}

}  // namespace osb
