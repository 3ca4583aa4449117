// A separate process for the raw tests: decodes one file with the system's half-size decode list
// in a process that has decoded nothing before, and writes the image as a 16-bit binary PPM
// (big-endian samples, as dcraw_emu writes them); with --thumbnail, extracts the embedded
// thumbnail with the system's thumbnail list and writes it as an 8-bit binary PPM. Exits 0 when
// the file gave its image and it was written, 1 when it gave none.
//   raw_decode_child [--thumbnail] PATH OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_stdio.h"
#include "imaging/raw/raw_arguments.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/sample.h"

namespace {

bool write_ppm(const char* path, const pix::bitmap& image, const std::vector<std::uint8_t>& samples,
               int maximum) {
    osb::file_handle out(std::fopen(path, "wb"));
    if (!out) return false;
    const bool written =
        std::fprintf(out.get(), "P6\n%d %d\n%d\n", image.width(), image.height(), maximum) > 0 &&
        std::fwrite(samples.data(), 1, samples.size(), out.get()) == samples.size();
    return written && std::fclose(out.release()) == 0;
}

int decode(const std::string& path, const char* output) {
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
    return write_ppm(output, image, samples, 65535) ? 0 : 1;
}

int thumbnail(const std::string& path, const char* output) {
    pix::bitmap image;
    pix::raw_decoder decoder;
    decoder.destination = &image;
    const auto arguments = pix::raw_thumbnail_arguments(path);
    if (decoder.thumbnail_main(static_cast<int>(arguments.size()), arguments.data()) != 0 ||
        image.empty() || image.type() != pix::pixel_rgb8)
        return 1;
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < image.height(); ++y)
        samples.insert(samples.end(), image.row(y), image.row(y) + 3 * image.width());
    return write_ppm(output, image, samples, 255) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--thumbnail") == 0) return thumbnail(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [--thumbnail] PATH OUTPUT\n", argv[0]);
        return 2;
    }
    return decode(argv[1], argv[2]);
}
