// Placing finished files under their names on every volume.
#include "foundation/file_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/posix_file.h"
#include "foundation/volume_calls.h"

namespace osb {
namespace {

// Whether a call was refused because the volume does not offer it at all (rather than because
// of the items it was given).
bool not_offered(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

bool place_new(const std::string& from, const std::string& to) {
    const volume_calls& calls = current_volume_calls();
    if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return true;
    if (!not_offered(errno)) return false;
    if (calls.link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        const int error = errno;
        (void)::unlink(to.c_str());
        errno = error;
        return false;
    }
    if (errno != EPERM && !not_offered(errno)) return false;

    // No no-replace rename, no links (FAT, exFAT): an exclusive creation reserves the name, and
    // the rename then replaces only that reservation, which goes again when the rename fails.
    struct stat source;
    if (::lstat(from.c_str(), &source) != 0) return false;
    const bool folder = S_ISDIR(source.st_mode);
    unfinished_note note;
    note.reservation(to, from);
    unique_fd reservation;
    struct stat reserved;
    if (folder) {
        // A folder may replace only an empty folder.
        if (::mkdir(to.c_str(), 0700) != 0 || ::lstat(to.c_str(), &reserved) != 0) return false;
    } else {
        reservation = unique_fd(
            calls.create(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!reservation) return false;
        if (::fstat(reservation.get(), &reserved) != 0) {
            const int error = errno;
            if (calls.unlink(to.c_str()) != 0) note.keep();
            errno = error;
            return false;
        }
    }
    if (calls.rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    struct stat now;
    // The reservation goes again; where it cannot (a disk error), its note stays for the run
    // that settles it.
    if (::lstat(to.c_str(), &now) == 0 && now.st_dev == reserved.st_dev &&
        now.st_ino == reserved.st_ino &&
        (folder ? ::rmdir(to.c_str()) : calls.unlink(to.c_str())) != 0)
        note.keep();
    errno = error;
    return false;
}

bool place_over(const std::string& from, const std::string& to) {
    return current_volume_calls().rename(from.c_str(), to.c_str()) == 0;
}

bool place_keeping_old(const std::string& from, const std::string& to, std::string& aside,
                       unfinished_note& note) {
    const volume_calls& calls = current_volume_calls();
    // Exchanged, the old file has the new one's name.
    note.moved_aside(from, to, from);
    if (calls.exchange(from.c_str(), to.c_str()) == 0) {
        aside = from;
        return true;
    }
    if (!not_offered(errno)) {
        note.clear();
        return false;
    }
    // Without the exchange, a second link keeps the old file.
    note.moved_aside(aside, to, from);
    if (calls.link(to.c_str(), aside.c_str()) == 0) {
        if (calls.rename(from.c_str(), to.c_str()) == 0) return true;
        const int error = errno;
        (void)::unlink(aside.c_str());
        note.clear();
        errno = error;
        return false;
    }
    if (errno != EPERM && !not_offered(errno)) {
        note.clear();
        return false;
    }
    // Where files cannot be linked either (exFAT), the old file moves aside first: the path
    // names no file for that moment, and the note puts it back after a kill there.
    if (calls.rename(to.c_str(), aside.c_str()) != 0) {
        note.clear();
        return false;
    }
    if (calls.rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    if (::rename(aside.c_str(), to.c_str()) == 0) note.clear();
    errno = error;
    return false;
}

}  // namespace osb
