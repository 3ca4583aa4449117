// Removing an interrupted ingest's hidden temporaries from a destination folder.
#include "desktop/ingest_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

// When this process started, read before anything of it can have made a file.
const timespec process_start = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct closedir_deleter {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

int remove_ingest_leftovers(const std::string& folder) {
    const std::string path = normalize_path(folder);
    if (path.empty()) return 0;
    {
        static std::mutex mutex;
        static std::set<std::string> looked_through;
        std::lock_guard lock(mutex);
        if (!looked_through.insert(path).second) return 0;
    }
    // Names are looked at and removed relative to the folder as opened, so a folder renamed or
    // replaced by a link meanwhile is not followed elsewhere.
    unique_fd folder_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd) return 0;
    const int listing_fd = ::dup(folder_fd.get());
    if (listing_fd < 0) return 0;
    std::unique_ptr<DIR, closedir_deleter> listing(::fdopendir(listing_fd));
    if (!listing) {
        ::close(listing_fd);
        return 0;
    }
    const uid_t me = ::geteuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!is_copy_temporary_name(name)) continue;
        struct stat info;
        if (::fstatat(folder_fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != me || !before(info.st_ctim, process_start))
            continue;
        if (::unlinkat(folder_fd.get(), entry->d_name, 0) == 0) ++removed;
    }
    if (removed > 0)
        logf(log_level::info, "desktop",
             "ingest: removed %d temporary file(s) an interrupted ingest left in %s", removed,
             path.c_str());
    return removed;
}

}  // namespace osb
