/*
 * Makes private folders and replaces files whole. make_private_folder creates the folder and then
 * accepts it only after an lstat check of its type, owner and mode. replace_private_file writes a
 * mkstemp temporary beside the target, syncs it and moves it over the target with place_over.
 */
#include "app/private_files.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_ops.h"
#include "foundation/file_place.h"
#include "foundation/posix_file.h"

namespace osb {

bool make_private_folder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string::size_type slash = folder.rfind('/');
    // make_folders is always true; mkdir below tells.
    if (slash != std::string::npos && slash > 0) (void)make_folders(folder.substr(0, slash));
    // EEXIST is accepted; the lstat check then decides whether what stands there will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    // lstat does not follow a link, so a link fails S_ISDIR; the owner must be the effective user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    // chmod runs only when the mode differs, so 0755 is narrowed to 0700; with 07777, set-id and
    // sticky bits count as a difference too.
    return (info.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

bool replace_private_file(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    std::string pattern = path + ".XXXXXX";
    unique_fd out(::mkstemp(pattern.data()));  // made 0600
    if (!out) return false;
    unfinished_note note;  // goes after the name: a run that ends in between leaves nothing
    note.temporary(pattern);
    temporary_name temporary(pattern);
    // The close result counts as well; a failed write, sync or close leaves `path` untouched.
    bool ok = write_all(out.get(), bytes.data(), bytes.size()) && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (!ok || !place_over(pattern, path)) return false;
    // Reached only after place_over succeeded.
    temporary.keep();
    return true;
}

}  // namespace osb
