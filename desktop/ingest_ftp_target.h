// A file the stream ingest writes onto an FTP server: an existing server file is never
// overwritten; the bytes are uploaded under a hidden name beside the target, confirmed at the
// right size, and only then renamed to the target's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/ftp_request.h"
#include "foundation/open_option.h"
#include "foundation/stream.h"

namespace osb {

class ingest_ftp_target {
  public:
    // Whether something (a file or a folder) is at the url on the login's server.
    [[nodiscard]] static bool exists(const open_option& location);

    // Opens the upload of a new file at location (url, user and password); false when a file
    // or folder is there already or the server refuses the upload.
    [[nodiscard]] bool open(const open_option& location);
    // Where the caller writes the bytes; null until opened.
    stream* body() const { return body_; }
    // Sends the bytes, confirms that the server holds size of them, and renames the upload to
    // the target's name unless something appeared there meanwhile. False otherwise; the hidden
    // upload is then deleted from the server.
    [[nodiscard]] bool commit(std::int64_t size);

  private:
    // Carries out one command on the target's server with its login, on this thread.
    std::unique_ptr<thread_reponse> run(const std::string& command, const std::string& argument,
                                        const std::string& second = "") const;
    void remove_upload() const;

    open_option location_;
    std::string upload_url_;
    std::unique_ptr<thread_reponse> response_;  // owns the body
    stream* body_ = nullptr;
};

}  // namespace osb
