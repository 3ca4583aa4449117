/*
 * close moves out the armed target and clears it before storing, so the bytes are sent once; later
 * closes return false.
 */
#include "desktop/ftp_upload_stream.h"

#include <utility>

#include "desktop/web_commands.h"

namespace osb {

void ftp_upload_stream::arm(ftp_transfer::store_target target) {
    target_ = std::move(target);
}

bool ftp_upload_stream::close() {
    if (!target_) return false;
    const ftp_transfer::store_target target = std::move(*target_);
    target_.reset();
    const int code = ftp_transfer::store(target, contents(), ftp_stor, nullptr);
    opened.set(false);
    writable.set(false);
    seekable.set(false);
    return code == 0;
}

}  // namespace osb
