// Histograms of the decoded CR2 data inside its trim borders: per value, for the channels a
// mask selects, and as a 32-bar text with the camera's values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

// Bits of the channel mask. Sensor data: the four positions of each 2 x 2 Bayer block,
// counted from the sensor's top left corner. RGB data: red, green and blue.
inline constexpr unsigned sensor_even_row_even_column = 1;
inline constexpr unsigned sensor_even_row_odd_column = 2;
inline constexpr unsigned sensor_odd_row_even_column = 4;
inline constexpr unsigned sensor_odd_row_odd_column = 8;
inline constexpr unsigned rgb_red = 1;
inline constexpr unsigned rgb_green = 2;
inline constexpr unsigned rgb_blue = 4;

struct sample_histogram {
    std::vector<std::uint64_t> bins;  // one per value: 65536 for sensor data, 256 for RGB
    std::uint64_t count = 0;
    std::uint32_t minimum = 0;  // 0 when nothing was counted
    std::uint32_t maximum = 0;
    double mean = 0;
};

// Counts the values of the selected channels inside the trim borders. False (with "unknown
// image type in MakeHistogram()") for a record without decoded data of a known kind, or
// whose data does not match its size.
[[nodiscard]] bool MakeHistogram(const cr2_record& record, unsigned channel_mask,
                                 sample_histogram& histogram);

// The histogram of every channel as text: a heading with the camera's values, then 32 bars
// over the values the precision allows. Empty (with "Invalid precision (%d) for
// MakeSimpleHistogram()") for a precision outside 8 to 16, or when MakeHistogram fails.
std::string MakeSimpleHistogram(const cr2_record& record);

}  // namespace pix::cr2
