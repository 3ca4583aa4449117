// Clearing an interrupted ingest's hidden temporaries out of a destination folder.
#include "desktop/ingest_leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "foundation/file_ops.h"
#include "foundation/live_temporary.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

constexpr const char* subsystem = "desktop";

// When this process started, read before anything of it can have made a file, on the coarse
// clock the kernel stamps files with: a file this process changed is never stamped earlier.
const timespec process_start = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}();

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct closedir_deleter {
    void operator()(DIR* d) const { ::closedir(d); }
};

void cannot_sweep(const std::string& path, const char* why) {
    logf(log_level::warning, subsystem,
         "ingest: the folder %s is not looked through for an interrupted ingest's temporary "
         "files: %s",
         path.c_str(), why);
}

// Whether the folder has been looked through by this process already; marks it so.
bool looked_through_before(const struct stat& folder) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> looked_through;
    std::lock_guard lock(mutex);
    return !looked_through.insert({folder.st_dev, folder.st_ino}).second;
}

// The path the open folder has now, as the kernel names it; "" when it cannot be told.
std::string path_of(int folder_fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(folder_fd);
    std::string out(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Whether path names the folder open as folder (the same device and inode).
bool still_names(const std::string& path, const struct stat& folder) {
    struct stat now;
    return !path.empty() && ::stat(path.c_str(), &now) == 0 && now.st_dev == folder.st_dev &&
           now.st_ino == folder.st_ino;
}

}  // namespace

int remove_ingest_leftovers(const std::string& folder) {
    const std::string path = normalize_path(folder);
    if (path.empty()) return 0;
    // Resolved once: a folder reached through a link (Pictures on another disk) is looked
    // through where the link leads, and names are looked at and removed relative to the folder
    // as opened, so a folder renamed or replaced meanwhile is not followed elsewhere.
    unique_fd folder_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) {
        cannot_sweep(path, ::strerror(errno));
        return 0;
    }
    struct stat folder_info;
    if (::fstat(folder_fd.get(), &folder_info) != 0) {
        cannot_sweep(path, ::strerror(errno));
        return 0;
    }
    if (looked_through_before(folder_info)) return 0;
    const int listing_fd = ::dup(folder_fd.get());
    if (listing_fd < 0) {
        cannot_sweep(path, ::strerror(errno));
        return 0;
    }
    std::unique_ptr<DIR, closedir_deleter> listing(::fdopendir(listing_fd));
    if (!listing) {
        cannot_sweep(path, ::strerror(errno));
        ::close(listing_fd);
        return 0;
    }
    const uid_t me = ::geteuid();
    int removed = 0;
    int trashed = 0;
    int kept = 0;
    std::string where;  // the folder's own path, for the Trash; found when first needed
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!is_copy_temporary_name(name)) continue;
        struct stat info;
        if (::fstatat(folder_fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A file changed since this process started may be one of its own copies.
        if (!S_ISREG(info.st_mode) || info.st_uid != me || !before(info.st_ctim, process_start))
            continue;
        unique_fd file(::openat(folder_fd.get(), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!file || ::fstat(file.get(), &opened) != 0 || opened.st_dev != info.st_dev ||
            opened.st_ino != info.st_ino)
            continue;
        // The file stays locked by `file` while it is settled: no copy can take it meanwhile.
        switch (inspect_temporary(file.get())) {
            case temporary_state::live:
                break;
            case temporary_state::unknown:
                ++kept;
                break;
            case temporary_state::left_by_copy:
                if (::unlinkat(folder_fd.get(), entry->d_name, 0) == 0) ++removed;
                break;
            case temporary_state::unproven:
                if (where.empty()) where = path_of(folder_fd.get());
                if (still_names(where, folder_info) &&
                    move_to_trash(join_path(where, std::string(name))))
                    ++trashed;
                else
                    ++kept;
                break;
        }
        errno = 0;
    }
    if (errno != 0) cannot_sweep(path, ::strerror(errno));
    if (removed > 0)
        logf(log_level::info, subsystem,
             "ingest: removed %d temporary file(s) an interrupted ingest left in %s", removed,
             path.c_str());
    if (trashed > 0)
        logf(log_level::info, subsystem,
             "ingest: moved %d file(s) named like an ingest's temporary files, but not known to "
             "be one, from %s to the Trash",
             trashed, path.c_str());
    if (kept > 0)
        logf(log_level::warning, subsystem,
             "ingest: left %d file(s) named like an ingest's temporary files in %s: the file "
             "system cannot tell whether a copy still writes them, or the Trash refused them",
             kept, path.c_str());
    return removed + trashed;
}

}  // namespace osb
