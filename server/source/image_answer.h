// The JPEG answers of the image commands and the folder posters: a photo read (an embedded
// preview when it is good enough), brought to 8-bit RGB, scaled down when it is very tall and
// encoded as JPEG.
#pragma once

#include <string>

#include "imaging/bitmap.h"

namespace osb {

// Renders the photo at `size` (the largest size wanted of the reader; a result more than twice
// as tall as `size` is scaled to `size` high) and encodes it into `answer` at quality 80, 72
// dots per inch. The answer is left untouched when nothing could be decoded, when the size is
// below 1 or when scaling leaves no pixels.
void make_jpeg_answer(int size, const std::string& path, pix::data& answer);

}  // namespace osb
