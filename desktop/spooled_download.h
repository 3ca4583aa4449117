// A file fetched from an FTP server to the disk as it arrives, for a reader that wants a stream:
// written into a hidden temporary of the copies' own form (file_ops.h: staged_copy), either
// beside the local file it is to become, which it then becomes by taking its name (so a photo
// needs room once), or in the temporary folder, removed with this object. A large file is never
// held in memory, and what a killed run leaves is the next run's to remove.
#pragma once

#include <atomic>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/fs_stream.h"
#include "foundation/open_option.h"

namespace osb {

class spooled_download {
  public:
    // Fetches the source (an "ftp" url with its login) with RETR into a new hidden temporary in
    // the folder of `target` (a path; in the temporary folder when it is empty or its folder
    // cannot hold one). False when the fetch failed, passed the room of the temporary's volume
    // (or the disk cap of the transfer settings), or the file could not be made; the request's
    // code and log say why, and the temporary is gone. `stop`, when given, ends the fetch once
    // it is set (the caller's cancel).
    [[nodiscard]] bool fetch(const open_option& source, const std::string& target,
                             const std::atomic<bool>* stop = nullptr);
    // The fetched bytes, opened for reading by the temporary's name; not opened until a fetch
    // succeeded.
    fs_stream& body() { return file_; }
    // The temporary the bytes are in, for the caller to seal and put in place at target.
    staged_copy& staged() { return spool_; }
    // The fetch request's code: 0 after a fetch that succeeded, CURLE_WRITE_ERROR when no file
    // could be made.
    [[nodiscard]] int code() const { return code_; }

  private:
    staged_copy spool_;
    fs_stream file_;
    int code_ = 0;
};

}  // namespace osb
