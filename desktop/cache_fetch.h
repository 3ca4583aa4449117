// Fetching an FTP source into the import cache, so that the image readers, which read files,
// can decode it, and asking its server what the file is now, so that no copy of an older file
// or of another login's is served.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "desktop/import_cache.h"
#include "foundation/open_option.h"

namespace osb {

// What the server of an "ftp" source says of its file now (SIZE and MDTM in one request, with
// the source's login).
struct remote_answer {
    // Its size and modification time in seconds, when the server gave both.
    std::optional<source_identity> identity;
    // The server took the login and did not deny the file: a fetch may bring it, also when it
    // gives no size or time (a server without SIZE or MDTM).
    bool reached = false;
};

// Asks the source's server (an "ftp" source; any other scheme gets an empty answer). A server
// that cannot be reached, refuses the login or has no such file is not reached. `stop`, when
// given, ends the request once it is set.
[[nodiscard]] remote_answer ask_remote_source(const open_option& source,
                                              const std::atomic<bool>* stop = nullptr);

// For a source whose scheme is exactly "ftp": makes the cache root when it is missing, fetches
// the file (RETR with the source's login) and lands it whole and flushed at
// fetched_copy_path; answers that local path whether or not the fetch succeeded. With
// `expected` (what the server said of the file) a copy fetched earlier that has its size and
// time is kept without a transfer, and a new copy takes its time; a failed fetch removes an
// earlier copy, which no longer stands for the file. Any other scheme, or an empty root,
// answers "" without a transfer. `stop`, when given, ends the transfer once it is set.
std::string download_to_cache(const open_option& source, const std::string& root,
                              const source_identity* expected = nullptr,
                              const std::atomic<bool>* stop = nullptr);

// Where download_to_cache puts the source's file: root "/" remote_cache_name of its user and
// url path, fitted to the cache's volume (fitted_cache_name); "" for an empty root or a url path that names no file ("", "." or "..", or one
// ending in "/").
std::string fetched_copy_path(const open_option& source, const std::string& root);

}  // namespace osb
