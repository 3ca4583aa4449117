// The decoder of CR2 lossless data: a lossless JPEG (start of frame 3: one scan of all the
// components, Huffman-coded differences from a predictor) decoded into its samples, and those
// samples laid out as the sensor's rows through the file's slices. Every count is checked
// against the bytes before anything is allocated for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

// The most samples a lossless frame may hold (a 50-megapixel sensor holds 51 million).
inline constexpr std::uint64_t lossless_sample_cap = std::uint64_t{1} << 27;

struct lossless_frame {
    int precision = 0;          // bits per sample, 2 to 16
    std::uint32_t width = 0;    // samples per line of each component
    std::uint32_t height = 0;   // lines
    std::uint32_t components = 0;
    // height lines of width x components samples, the components of each pixel together.
    std::vector<std::uint16_t> samples;
};

// Decodes a lossless JPEG stream (from its start-of-image marker). None, with the reason in
// the log, when it is not lossless, uses what the decoder does not support (subsampled
// components, restart intervals, several scans), or is corrupt or cut short.
[[nodiscard]] std::optional<lossless_frame> decode_lossless_jpeg(
    std::span<const std::uint8_t> jpeg);

// How a CR2 file cuts the sensor's columns into the slices its lossless frame holds one after
// the other: `count` slices of `width` columns and a last one of `last_width`. All zero: the
// frame's lines are the sensor's rows.
struct cr2_slices {
    std::uint32_t count = 0;
    std::uint32_t width = 0;
    std::uint32_t last_width = 0;
};

// Decodes the lossless data into the record as sensor samples: the raw width and height, the
// precision, the component count and the data kind are set with them. False (the record
// unchanged) when the data does not decode or the slices do not fit the frame.
[[nodiscard]] bool decode_cr2_lossless(std::span<const std::uint8_t> jpeg, const cr2_slices& slices,
                                       cr2_record& record);

}  // namespace pix::cr2
