// Fetching an FTP file into an unnamed file on the disk.
#include "desktop/spooled_download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <span>

#include "desktop/disk_room.h"
#include "desktop/ftp_request.h"
#include "desktop/web_commands.h"
#include "foundation/file_queries.h"
#include "foundation/standard_folders.h"

namespace osb {
namespace {

// An unnamed file in the folder, open for reading and writing; where the file system has no
// unnamed files, a hidden one in the copies' temporary form, removed at once.
unique_fd unnamed_file(const std::string& folder) {
    unique_fd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    std::string pattern = folder + "/.copy-XXXXXX";
    unique_fd named(::mkostemp(pattern.data(), O_CLOEXEC));
    if (named) ::unlink(pattern.c_str());
    return named;
}

}  // namespace

bool spooled_download::fetch(const open_option& source, const std::string& folder,
                             const std::atomic<bool>* stop) {
    if (!folder.empty() && folder_exists(folder)) spool_ = unnamed_file(folder);
    std::string temporary;
    if (!spool_ && temporary_folder(temporary)) spool_ = unnamed_file(temporary);
    if (!spool_) {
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
    const int fd = spool_.get();
    // The file may take the room its volume has, not more.
    request.disk_cap = disk_transfer_cap(fd, request.disk_cap);
    request.deliver = [fd](std::span<const char> bytes) {
        return write_all(fd, bytes.data(), bytes.size());
    };
    const std::unique_ptr<thread_reponse> made = request.execute();
    code_ = made ? made->code.value : CURLE_FAILED_INIT;
    if (code_ != 0) return false;
    // The file is read through a descriptor of its own, at its start.
    return file_.open("/proc/self/fd/" + std::to_string(fd), fs_read);
}

}  // namespace osb
