// Opening data files (images, metadata, text tables) as stdio streams, refusing anything that
// is not a regular file (a FIFO or device named like a photo would block or never end).
#pragma once

#include <string>

#include "foundation/file_stdio.h"
#include "foundation/posix_file.h"

namespace osb {

// How the file is opened: "rb" reading, "rb+" reading and writing in place,
// "wb" created or truncated for writing.
enum class open_mode { read, update, write };

// The open file, or null when the path names something other than a regular
// file or cannot be opened. The type is checked before the file is opened and
// again on the open descriptor, which is opened without blocking (a flag that has no
// effect on the regular file it then proves to be).
file_handle open_regular_file(const std::string& path, open_mode mode);

// For reading as a bare descriptor (for readers that read where they want and need no
// stream), open_regular_descriptor (posix_file.h) refuses what open_regular_file refuses.

}  // namespace osb
