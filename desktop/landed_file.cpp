// Landing a file whole: written under a hidden name beside its target, then renamed over it.
#include "desktop/landed_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "foundation/file_place.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"
#include "foundation/temporary_names.h"
#include "foundation/volume_calls.h"

namespace osb {

namespace {

// A new hidden file beside the target, made with the permissions the user's mask leaves of
// 0666 (as any file the user makes); its name goes to `temporary`.
unique_fd create_temporary(const std::string& path, temporary_name& temporary,
                           unfinished_note& note) {
    const volume_calls& calls = current_volume_calls();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = temporary_path_beside(path, "", landed_file_name_overhead - 2);
        note.temporary(name);
        unique_fd fd(calls.create(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) {
            temporary.take(std::move(name));
            return fd;
        }
        if (errno != EEXIST) break;
    }
    note.clear();
    return unique_fd();
}

}  // namespace

bool land_file(const std::string& path, const landed_file_writer& fill, const timespec* modified) {
    unfinished_note note;  // goes after the name
    temporary_name temporary;
    unique_fd fd = create_temporary(path, temporary, note);
    if (!fd) {
        logf(log_level::warning, "desktop", "can't open %s", path.c_str());
        return false;
    }
    const bool filled = fill(fd.get());
    bool ok = filled;
    if (ok && modified != nullptr) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ok = ::futimens(fd.get(), times) == 0;
    }
    ok = fd.close() && ok;
    if (ok) ok = place_over(temporary.path(), path);
    if (!ok) {
        // A filler that failed has said why, or left errno from something else.
        logf(log_level::warning, "desktop", "Cannot write the cache file %s: %s", path.c_str(),
             filled ? ::strerror(errno) : "its contents could not be made");
        return false;
    }
    temporary.keep();
    return true;
}

bool land_file(const std::string& path, std::span<const std::uint8_t> bytes,
               const timespec* modified) {
    return land_file(
        path, [bytes](int fd) { return write_all(fd, bytes.data(), bytes.size()); }, modified);
}

}  // namespace osb
