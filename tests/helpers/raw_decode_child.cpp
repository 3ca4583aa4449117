// A separate process for the raw tests: decodes one file with the system's half-size decode list
// in a process that has decoded nothing before, and writes the image as a 16-bit binary PPM
// (big-endian samples, as dcraw_emu writes them). Exits 0 when the file decoded and was written.
//   raw_decode_child PATH OUTPUT
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file_stdio.h"
#include "imaging/raw/raw_arguments.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/sample.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    pix::bitmap image;
    pix::raw_decoder decoder;
    decoder.destination = &image;
    const auto arguments = pix::raw_decode_arguments(path);
    if (decoder.main(static_cast<int>(arguments.size()), arguments.data()) != 0 || image.empty() ||
        image.type() != pix::pixel_rgb16)
        return 1;
    std::vector<std::uint8_t> samples;
    samples.reserve(static_cast<std::size_t>(image.width()) * image.height() * 6);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int i = 0; i < image.width() * 3; ++i) {
            const std::uint16_t v = pix::sample::load16(row + 2 * i);
            samples.push_back(static_cast<std::uint8_t>(v >> 8));
            samples.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    }
    osb::file_handle out(std::fopen(argv[2], "wb"));
    if (!out) return 1;
    const bool written =
        std::fprintf(out.get(), "P6\n%d %d\n65535\n", image.width(), image.height()) > 0 &&
        std::fwrite(samples.data(), 1, samples.size(), out.get()) == samples.size();
    return written && std::fclose(out.release()) == 0 ? 0 : 1;
}
