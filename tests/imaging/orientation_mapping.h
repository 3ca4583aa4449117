// Where the source pixel (x, y) of a w x h image lands when the image is
// turned upright for an Exif orientation: the mapping the tests check against.
#pragma once

#include <utility>

namespace pix::test {

inline std::pair<int, int> oriented_position(unsigned orientation, int x, int y, int w, int h) {
    switch (orientation) {
        case 2:
            return {w - 1 - x, y};
        case 3:
            return {w - 1 - x, h - 1 - y};
        case 4:
            return {x, h - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {h - 1 - y, x};
        case 7:
            return {h - 1 - y, w - 1 - x};
        case 8:
            return {y, w - 1 - x};
        default:
            return {x, y};
    }
}

}  // namespace pix::test
