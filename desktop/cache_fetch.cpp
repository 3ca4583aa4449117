#include "desktop/cache_fetch.h"

#include <cstdint>
#include <memory>
#include <span>

#include "desktop/ftp_request.h"
#include "desktop/import_cache.h"
#include "desktop/landed_file.h"
#include "desktop/web_commands.h"
#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/posix_file.h"
#include "foundation/url.h"

namespace osb {

std::string fetched_copy_path(const open_option& source, const std::string& root) {
    std::string flat;
    flatten_path_separators(url_path(source.url), flat);
    if (root.empty() || flat.empty() || flat == "." || flat == "..") return {};
    return root + "/" + flat;
}

std::string download_to_cache(const open_option& source, const std::string& root) {
    if (root.empty() || url_scheme(source.url) != url_scheme_ftp) return {};
    const std::string local = fetched_copy_path(source, root);
    if (local.empty()) {
        logf(log_level::warning, "desktop", "No file to fetch at %s",
             url_without_login(source.url).c_str());
        return local;
    }
    // make_folders is always true; the download into it tells.
    (void)make_folders(root);

    ftp_request request;
    request.auto_delete = false;
    request.set_url(url_path(source.url));
    request.user = source.user;
    request.password = source.password;
    request.command = ftp_retr;
    request.spare_flag.set(true);
    // The bytes go to the disk as they arrive, under a hidden name that takes the copy's name
    // only once the whole file is there (a failed or oversized fetch leaves nothing).
    const bool fetched = land_file(local, [&request](int fd) {
        request.deliver = [fd](std::span<const char> bytes) {
            return write_all(fd, bytes.data(), bytes.size());
        };
        const std::unique_ptr<thread_reponse> made = request.execute();
        return made && made->code.value == 0;
    });
    if (!fetched)
        logf(log_level::warning, "desktop", "Cannot fetch %s into the cache",
             url_without_login(source.url).c_str());
    return local;
}

}  // namespace osb
