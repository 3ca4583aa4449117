// The Canon cameras the CR2 routines know: the picture size of a model, and the borders of
// the sensor data that hold no picture (fixed for some sensor widths, else measured).
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

struct camera_size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The picture size of a Canon model named exactly as its files name it; 0 x 0 for others.
camera_size find_camera_entry(std::string_view model);

// Sets the record's trim borders. Sensor data of two components whose raw width is one of
// 3516, 3596, 3948, 4476 and 5108 gets that width's fixed borders; other sensor data gets
// borders measured from it: the dark rows and columns at each edge, at most a quarter of the
// width or height each. Data of other kinds gets none.
void set_canon_trim(cr2_record& record);

// The part of the decoded data inside the trim borders: columns [left, right) and rows
// [top, bottom); empty when the borders leave nothing or the data does not match the size.
struct trimmed_area {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
    std::int64_t width() const { return empty() ? 0 : right - left; }
    std::int64_t height() const { return empty() ? 0 : bottom - top; }
};
trimmed_area trimmed(const cr2_record& record);

// Whether the record's samples hold exactly raw width x raw height pixels of its kind.
[[nodiscard]] bool data_matches_size(const cr2_record& record);

}  // namespace pix::cr2
