// What an import would show of a source, without decoding it: the size of the image the import
// job would deliver.
#pragma once

#include "foundation/open_option.h"
#include "imaging/image_options.h"

namespace osb {

// Mode 1 with no cache copy serving at `size`: the source (fetched into the cache first when
// it is remote), or its placeholder when it is missing or a movie or sound, read without
// decoding; its width and height are then fitted to `size`. Any other mode, or with a copy
// serving: the source (a remote one's fetched copy, nothing fetched now) or its placeholder
// as stored, not scaled. The
// reader's result: false when no reader claims the path.
[[nodiscard]] bool read_import_image_info(const open_option& source, pix::image_info& info,
                                          int mode, int size);

}  // namespace osb
