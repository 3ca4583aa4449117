// The file and folder names that every image info reader fills in.
#pragma once

#include <string>

#include "imaging/image_options.h"

namespace pix {

// The file name is everything after the last "/", the folder name the text
// between the "/" before it and that last "/"; a path without "/" gives the
// whole path for both.
void set_image_names(const std::string& path, image_info& info);

}  // namespace pix
