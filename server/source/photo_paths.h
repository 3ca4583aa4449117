// Which paths the data source lists and which it lets the client change: the image extensions
// of the listings, and the test every path sent for the Trash or for an edit must pass.
#pragma once

#include <string_view>

#include "foundation/text.h"

namespace osb {

// The extensions the listings show: JPEG, raw and TIFF (not PNG).
const string_list& listed_image_extensions();

// Whether the client may change the file at the path: an absolute path without NUL bytes or
// "." and ".." components that names a regular file (not a link) whose name ends with a listed
// extension, as the listings could have shown it. A backslash is a name character like any.
[[nodiscard]] bool is_editable_photo(std::string_view path);

// Whether the XMP sidecars beside the photo ("name.xmp" in any case) are absent or plain
// regular files. The metadata writer follows a linked sidecar, so an edit through one would
// change whatever file the link leads to.
[[nodiscard]] bool has_plain_sidecars(std::string_view path);

}  // namespace osb
