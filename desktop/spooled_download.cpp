// Fetching an FTP file into a hidden temporary on the disk.
#include "desktop/spooled_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <span>

#include "desktop/disk_room.h"
#include "desktop/ftp_request.h"
#include "desktop/web_commands.h"
#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"
#include "foundation/standard_folders.h"

namespace osb {

// Any earlier file and temporary are let go first, so one object can fetch again.
bool spooled_download::fetch(const open_option& source, const std::string& target,
                             const std::atomic<bool>* stop) {
    (void)file_.close();
    spool_.discard();
    // The temporary goes beside the target only when the target is named and its folder exists.
    // Otherwise it goes under "download" in the temporary folder.
    bool made = !target.empty() && folder_exists(parent_folder(target)) &&
                stage_empty(target, spool_);
    std::string temporary;
    if (!made && temporary_folder(temporary))
        made = stage_empty(join_path(temporary, "download"), spool_);
    unique_fd out;
    // Without O_CREAT, this open only finds the file stage_empty made. O_NOFOLLOW makes it fail if
    // that name is a symbolic link.
    if (made) out = unique_fd(::open(spool_.path().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!out) {
        spool_.discard();
        code_ = CURLE_WRITE_ERROR;
        return false;
    }

    ftp_request request;
    request.auto_delete = false;
    request.stop = stop;
    request.set_url(source.url);
    request.user = source.user;
    request.password = source.password;
    request.command = ftp_retr;
    request.spare_flag.set(true);
    const int fd = out.get();
    // The file may take the room its volume has, not more.
    request.disk_cap = disk_transfer_cap(fd, request.disk_cap);
    // Each chunk goes straight to the descriptor as it arrives. `out` owns that descriptor and
    // outlives execute.
    request.deliver = [fd](std::span<const char> bytes) {
        return write_all(fd, bytes.data(), bytes.size());
    };
    const std::unique_ptr<thread_reponse> response = request.execute();
    // No response at all counts as CURLE_FAILED_INIT.
    code_ = response ? response->code.value : CURLE_FAILED_INIT;
    // A failed close counts as a write error, even after a fetch that succeeded.
    if (code_ == 0 && !out.close()) code_ = CURLE_WRITE_ERROR;
    if (code_ == 0 && file_.open(spool_.path(), fs_read)) return true;
    // Failing to reopen the temporary for reading also ends as a write error, with the temporary
    // discarded.
    if (code_ == 0) code_ = CURLE_WRITE_ERROR;
    spool_.discard();
    return false;
}

}  // namespace osb
