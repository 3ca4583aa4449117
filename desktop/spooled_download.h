// A file fetched from an FTP server to the disk as it arrives, for a reader that wants a stream:
// written into an unnamed file that disappears when it is closed (also when the process is
// killed), so a large file is never held in memory and never left behind.
#pragma once

#include <atomic>
#include <string>

#include "foundation/fs_stream.h"
#include "foundation/open_option.h"
#include "foundation/posix_file.h"

namespace osb {

class spooled_download {
  public:
    // Fetches the source (an "ftp" url with its login) with RETR into an unnamed file in
    // `folder` (the temporary folder when it is empty or cannot hold one). False when the
    // fetch failed, passed the room of the spool's volume (or the disk cap of the transfer
    // settings), or the file could not be made; the request's code and log say why.
    // `stop`, when given, ends the fetch once it is set (the caller's cancel).
    [[nodiscard]] bool fetch(const open_option& source, const std::string& folder,
                             const std::atomic<bool>* stop = nullptr);
    // The fetched bytes, opened for reading; not opened until a fetch succeeded.
    fs_stream& body() { return file_; }
    // The fetch request's code: 0 after a fetch that succeeded, CURLE_WRITE_ERROR when no file
    // could be made.
    [[nodiscard]] int code() const { return code_; }

  private:
    unique_fd spool_;
    fs_stream file_;
    int code_ = 0;
};

}  // namespace osb
