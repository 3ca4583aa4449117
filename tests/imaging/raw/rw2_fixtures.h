// Test helper: a Panasonic RW2 file cut short, made at test time: the directory of a small
// sensor with the camera's packed 12-bit data ("Panasonic RAW 1"), of which only a few bytes
// are there. LibRaw decodes it (dcraw_emu too), filling what is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/jpeg_fixtures.h"
#include "imaging/tiff_builder.h"

namespace pix::test {

inline bytes make_cut_short_rw2(int width = 64, int height = 48, std::size_t data_bytes = 16) {
    tiff_builder t;
    const int ifd = t.add_directory();
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < data_bytes; ++i) data.push_back(static_cast<std::uint8_t>(i * 37));
    const int samples = t.add_blob(data);
    t.undefined(ifd, 0x01, {'0', '3', '0', '0'});  // the maker's raw version
    t.shorts(ifd, 0x02, {w});                      // sensor width and height
    t.shorts(ifd, 0x03, {h});
    t.shorts(ifd, 0x04, {0});  // borders: top, left, bottom, right
    t.shorts(ifd, 0x05, {0});
    t.shorts(ifd, 0x06, {h});
    t.shorts(ifd, 0x07, {w});
    t.shorts(ifd, 0x09, {4});      // colour filter pattern
    t.shorts(ifd, 0x0A, {12});     // bits per sample
    t.shorts(ifd, 0x0B, {34316});  // compression: Panasonic's packed samples
    t.shorts(ifd, 0x17, {80});     // ISO
    t.shorts(ifd, 0x24, {570});    // white balance: red, green, blue levels
    t.shorts(ifd, 0x25, {263});
    t.shorts(ifd, 0x26, {438});
    t.shorts(ifd, 0x2D, {4});  // raw format
    t.ascii(ifd, 271, "Panasonic");
    t.ascii(ifd, 272, "DMC-LX3");
    t.blob_offset(ifd, 273, samples);  // strip offsets
    t.shorts(ifd, 274, {1});
    t.shorts(ifd, 278, {h});
    t.longs(ifd, 279, {w * h * 2});    // the whole sensor's bytes, most of them missing
    t.blob_offset(ifd, 280, samples);  // where the maker's raw data begins
    bytes file = t.build();
    file[2] = 0x55;  // "IIU": the maker's header in place of TIFF's 42
    return file;
}

}  // namespace pix::test
