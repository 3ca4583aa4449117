// Which sidecars go with a photo that leaves its folder (the server's Trash, a photo an ingest
// replaces): one rule, so that a sidecar another photo of the stem still reads always stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace meta {

// The sidecars of the photo at path of the extensions (find_sidecars, in a listing of its
// folder read here), or none when another photo of its stem stays to read them: a regular file
// of that folder, not the photo itself under any spelling, named as the stem with an image
// extension (pix::get_image_extensions) and whose XMP lives in its sidecar (is_sidecar_file: a
// raw beside a JPEG). The names are paired as the photo's volume compares names.
std::vector<std::string> sidecars_going_with(std::string_view path,
                                             const osb::string_list& extensions);

}  // namespace meta
