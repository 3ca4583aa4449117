// Test helper: a small raw file in the Phase One layout, made at test time: an "IIII" head, a
// directory of the sensor's values, 16-bit samples, then a metadata block whose own directory
// ends the file. Cut at that second directory, LibRaw reads its entry count past the end of the
// file (zeros) and the file holds all its samples; cut inside it, after a count of 0xFFFFFFFF,
// LibRaw walks that many entries past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace pix::test {

struct phase_one_file {
    std::vector<std::uint8_t> whole;
    std::size_t second_directory = 0;  // where the metadata block's directory starts

    // The file cut at its second directory.
    std::vector<std::uint8_t> cut() const {
        return {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(second_directory)};
    }
    // The file cut inside its second directory, after an entry count of 0xFFFFFFFF.
    std::vector<std::uint8_t> endless() const {
        std::vector<std::uint8_t> b = cut();
        b.insert(b.end(), 4, 0xFF);
        return b;
    }
};

// A little-endian Phase One file of width x height samples (LibRaw wants at least 22 x 22), a
// horizontal ramp.
inline phase_one_file make_phase_one(std::uint32_t width = 32, std::uint32_t height = 24) {
    std::vector<std::uint8_t> b;
    const auto put32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto put16 = [&b](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    struct entry {
        std::uint32_t tag, length, data;
    };
    constexpr std::uint32_t first_directory = 16;
    constexpr std::uint32_t entry_count = 8;
    const std::uint32_t samples_at = first_directory + 8 + 16 * entry_count;
    const std::uint32_t meta_at = samples_at + width * height * 2;
    const entry entries[entry_count] = {
        {0x0100, 0, 0},                                  // orientation
        {0x0108, 0, width},                              // sensor width
        {0x0109, 0, height},                             // sensor height
        {0x010c, 0, width},                              // image width
        {0x010d, 0, height},                             // image height
        {0x010e, 0, 1},                                  // sample format
        {0x010f, 0, samples_at}, {0x0110, 32, meta_at},  // the metadata block
    };

    const std::uint8_t head[] = {'I', 'I', 'I', 'I', 0, 'w', 'a', 'R'};
    b.assign(std::begin(head), std::end(head));
    put32(first_directory);
    put32(0);
    put32(entry_count);
    put32(0);
    for (const entry& e : entries) {
        put32(e.tag);
        put32(4);  // type
        put32(e.length);
        put32(e.data);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) put16(1000 + x * 3000 / width);
    }
    // The metadata block: byte order, six bytes, then where its directory starts (after 16).
    put16(0x4949);
    for (int i = 0; i < 6; ++i) b.push_back(0);
    put32(16);
    put32(0);
    phase_one_file file;
    file.second_directory = b.size();
    put32(1);  // one entry, of no meaning to the reader
    put32(0);
    put32(1);
    put32(0);
    put32(0);
    file.whole = std::move(b);
    return file;
}

}  // namespace pix::test
