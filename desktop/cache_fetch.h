// Fetching an FTP source into the import cache, so that the image readers, which read files,
// can decode it.
#pragma once

#include <string>

#include "foundation/open_option.h"

namespace osb {

// For a source whose scheme is exactly "ftp": makes the cache root when it is missing, fetches
// the file (RETR with the source's login) and lands it whole in the root under its url path
// with every "/" and "\" made "_"; answers that local path whether or not the fetch succeeded.
// A failed fetch leaves nothing new there (a copy fetched earlier stays). Any other scheme, or
// an empty root, answers "" without a transfer.
std::string download_to_cache(const open_option& source, const std::string& root);

// Where download_to_cache puts the source's file: root "/" its url path flattened; "" for an
// empty root or a url path that flattens to no file name ("", "." or "..").
std::string fetched_copy_path(const open_option& source, const std::string& root);

}  // namespace osb
