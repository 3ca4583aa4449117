// `pix::rect`: a rectangle of pixels, its origin and size.
#pragma once

namespace pix {

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const rect&, const rect&) = default;
};

}  // namespace pix
