#include "desktop/cache_fetch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <span>

#include "desktop/disk_room.h"
#include "desktop/ftp_request.h"
#include "desktop/ftp_transfer.h"
#include "desktop/landed_file.h"
#include "desktop/web_commands.h"
#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/posix_file.h"
#include "foundation/url.h"

namespace osb {

namespace {

// Whether the fetched copy at the path has the size and time the server gave.
bool fetched_copy_is(const std::string& path, const source_identity& expected) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == expected.size && info.st_mtim.tv_sec == expected.modified.tv_sec;
}

}  // namespace

remote_answer ask_remote_source(const open_option& source, const std::atomic<bool>* stop) {
    if (url_scheme(source.url) != url_scheme_ftp) return {};
    const ftp_transfer::location at = ftp_transfer::split_location(url_path(source.url));
    ftp_request request;
    request.auto_delete = false;
    request.stop = stop;
    request.set_url(at.server);
    request.user = source.user;
    request.password = source.password;
    request.command = ftp_size;
    request.first_argument = at.path;
    const std::unique_ptr<thread_reponse> made = request.execute();
    auto* answer = static_cast<ftp_reponse*>(made.get());
    if (answer == nullptr) return {};
    remote_answer said;
    // A server without SIZE answers no size (CURLE_FTP_COULDNT_RETR_FILE); one without MDTM
    // no time. Either may still send the file.
    said.reached = answer->code.value == 0 || answer->code.value == CURLE_FTP_COULDNT_RETR_FILE;
    if (answer->code.value != 0 || answer->file_time < 0) return said;
    const std::span<const char> text = answer->body.contents();
    std::int64_t size = 0;
    if (text.empty() || text.size() > 18) return said;
    for (char c : text) {
        if (c < '0' || c > '9') return said;
        size = size * 10 + (c - '0');
    }
    source_identity id;
    id.size = size;
    id.modified = {static_cast<time_t>(answer->file_time), 0};
    said.identity = id;
    return said;
}

std::string fetched_copy_path(const open_option& source, const std::string& root) {
    const std::string path = url_path(source.url);
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (root.empty() || name.empty() || name == "." || name == "..") return {};
    return root + "/" +
           fitted_cache_name(remote_cache_name(source.user, path), cache_file_name_max(root));
}

std::string download_to_cache(const open_option& source, const std::string& root,
                              const source_identity* expected, const std::atomic<bool>* stop) {
    if (root.empty() || url_scheme(source.url) != url_scheme_ftp) return {};
    const std::string local = fetched_copy_path(source, root);
    if (local.empty()) {
        logf(log_level::warning, "desktop", "No file to fetch at %s",
             url_without_login(source.url).c_str());
        return local;
    }
    if (expected != nullptr && fetched_copy_is(local, *expected)) return local;
    // make_folders is always true; the download into it tells.
    (void)make_folders(root);

    ftp_request request;
    request.auto_delete = false;
    request.stop = stop;
    request.set_url(url_path(source.url));
    request.user = source.user;
    request.password = source.password;
    request.command = ftp_retr;
    request.spare_flag.set(true);
    // What the server said of the file a moment ago is what the fetch must bring.
    if (expected != nullptr) request.expected_size = expected->size;
    // The bytes go to the disk as they arrive, under a hidden name that takes the copy's name
    // only once the whole file is there and flushed (a failed or oversized fetch leaves
    // nothing).
    const bool fetched = land_file(
        local,
        [&request](int fd) {
            // The file may take the room the cache's volume has, not more.
            request.disk_cap = disk_transfer_cap(fd, request.disk_cap);
            request.deliver = [fd](std::span<const char> bytes) {
                return write_all(fd, bytes.data(), bytes.size());
            };
            const std::unique_ptr<thread_reponse> made = request.execute();
            return made && made->code.value == 0 && write_flushed(fd, {});
        },
        expected != nullptr ? &expected->modified : nullptr);
    if (!fetched) {
        logf(log_level::warning, "desktop", "Cannot fetch %s into the cache",
             url_without_login(source.url).c_str());
        // A copy fetched before stands for a file the server no longer vouches for.
        (void)::unlink(local.c_str());
    }
    return local;
}

}  // namespace osb
