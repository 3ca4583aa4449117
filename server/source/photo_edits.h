// The client's edits of photos: a quarter turn by the Exif orientation, the colour label,
// rating and flag written into the photo's XMP, and the move of photos to the Trash. Each needs
// "Support Writing" and a photo the listings could show (photo_paths.h); the first two also a
// writable file.
#pragma once

#include <string>

#include "server/source/server_data_source.h"

namespace osb {

// The operation codes of the turns (those of pix::change_orientation).
inline constexpr int turn_left = 2;
inline constexpr int turn_right = 3;

// Writes the orientation after turning the photo left (op 2) or right (op 3); true when it
// was written.
[[nodiscard]] bool rotate_image(const server_data_source& source, const std::string& path, int op);

}  // namespace osb
