// Making, holding and inspecting the hidden temporaries of the copies.
#include "foundation/live_temporary.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "foundation/path.h"
#include "foundation/temporary_names.h"
#include "foundation/volume_calls.h"

namespace osb {
namespace {

bool held_elsewhere(int error) {
    return error == EAGAIN || error == EACCES;
}

// Whether path still names the file open on fd.
bool names_file(const std::string& path, int fd) {
    struct stat named, open_file;
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open_file) == 0 &&
           named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

}  // namespace

live_temporary::~live_temporary() {
    discard();
}

bool live_temporary::make_beside(const std::string& target) {
    discard();
    const volume_calls& calls = current_volume_calls();
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = temporary_path_beside(target, copy_temporary_prefix.substr(1),
                                                 copy_temporary_letters, false);
        // Noted before it is made, so that no moment leaves a file the next run does not know.
        note_.temporary(name);
        unique_fd fd(calls.create(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
        if (!fd) {
            const int error = errno;
            note_.clear();
            if (error == EEXIST) continue;
            errno = error;
            return false;
        }
        if (!lock_whole_file(fd.get(), F_WRLCK)) {
            if (held_elsewhere(errno)) {
                // Someone sweeping the folder looks at it: it is theirs to settle; another name.
                if (names_file(name, fd.get())) ::unlink(name.c_str());
                note_.clear();
                continue;
            }
            // A file system without such locks: the copy goes on, unmarked, so that a sweep
            // never takes it for a dead copy of its own.
            path_ = std::move(name);
            fd_ = std::move(fd);
            return true;
        }
        // Without extended attributes the copy goes on unmarked: what it leaves when killed
        // is then not proven to be a copy's.
        (void)::fsetxattr(fd.get(), copy_temporary_mark, "1", 1, XATTR_CREATE);
        // Swept away between its making and its lock: made again under another name.
        if (!names_file(name, fd.get())) {
            note_.clear();
            continue;
        }
        path_ = std::move(name);
        fd_ = std::move(fd);
        return true;
    }
    return false;
}

void live_temporary::keep() {
    if (fd_) (void)::fremovexattr(fd_.get(), copy_temporary_mark);
    path_.clear();
    note_.clear();
    // The descriptor carried only the lock; its close cannot lose written data, which was
    // flushed before the file took its name.
    (void)fd_.close();
}

void live_temporary::discard() {
    // A file that could not be removed (its card pulled out, say) keeps its note, so that the
    // next run removes it; one already gone has nothing left to note.
    if (!path_.empty() && current_volume_calls().unlink(path_.c_str()) != 0 && errno != ENOENT)
        note_.keep();
    else
        note_.clear();
    path_.clear();
    (void)fd_.close();
}

temporary_state inspect_temporary(int fd) {
    if (!lock_whole_file(fd, F_RDLCK))
        return held_elsewhere(errno) ? temporary_state::live : temporary_state::unknown;
    char value[8];
    return ::fgetxattr(fd, copy_temporary_mark, value, sizeof value) >= 0
               ? temporary_state::left_by_copy
               : temporary_state::unproven;
}

}  // namespace osb
