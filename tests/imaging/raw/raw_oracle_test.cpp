// The half-size decode pinned to LibRaw's own dcraw_emu: the same generated
// DNG decoded by the system's argument list and by dcraw_emu with the
// settings that list stands for must agree pixel by pixel within one unit.
// A change to any one setting (white balance, highlight maximum, output
// colours, gamma curve, turn, size) makes them differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/rw2_fixtures.h"
#include "imaging/sample.h"

namespace {

using namespace pix::test;

// What the decode list "-v -T -6 -o 1 -q 2 -t 0 -w -p embed -h" stands for in
// dcraw_emu's own options: camera white balance, no lowering of the maximum
// to the brightest sample (-c 0), sRGB, quality 2, not turned, four colours
// at half size, 16-bit output; the gamma curve and brightening at their
// defaults (0.45, 4.5; automatic).
constexpr const char* oracle_options = "-w -c 0 -o 1 -q 2 -t 0 -h -f -6 -p embed";

struct ppm_image {
    int width = 0, height = 0;
    std::vector<std::uint16_t> samples;  // RGB
};

// A 16-bit binary PPM ("P6 w h 65535", big-endian samples).
bool read_ppm16(const std::string& path, ppm_image& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" ||
        maximum != 65535 || image.width <= 0 || image.height <= 0)
        return false;
    in.get();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height * 3;
    std::vector<unsigned char> bytes(count * 2);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    image.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        image.samples[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

bool run_oracle(const std::string& dng, const std::string& out, ppm_image& image) {
    const std::string command = std::string("dcraw_emu ") + oracle_options + " -Z '" + out + "' '" +
                                dng + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && read_ppm16(out, image);
}

// "" when the decode agrees with dcraw_emu's within one unit everywhere and has its size;
// else what differs first, and by how much at most.
std::string differences(const pix::bitmap& ours, const ppm_image& theirs) {
    if (ours.width() != theirs.width || ours.height() != theirs.height)
        return "size " + std::to_string(ours.width()) + "x" + std::to_string(ours.height()) +
               " against " + std::to_string(theirs.width) + "x" + std::to_string(theirs.height);
    int differing = 0, largest = 0;
    std::string first;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int a = pix::sample::load16(ours.row(y) + 6 * x + 2 * ch);
                const int b =
                    theirs.samples[(static_cast<std::size_t>(y) * theirs.width + x) * 3 + ch];
                const int d = std::abs(a - b);
                if (d <= 1) continue;
                if (differing++ == 0) {
                    std::ostringstream where;
                    where << "(" << x << "," << y << ") channel " << ch << ": " << a << " against "
                          << b;
                    first = where.str();
                }
                largest = std::max(largest, d);
            }
        }
    }
    if (differing == 0) return "";
    return std::to_string(differing) + " samples differ, largest by " + std::to_string(largest) +
           ", first at " + first;
}

// The RGB samples of a 16-bit bitmap, row after row.
std::vector<std::uint16_t> samples_of(const pix::bitmap& image) {
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < image.height(); ++y)
        for (int i = 0; i < image.width() * 3; ++i)
            samples.push_back(pix::sample::load16(image.row(y) + 2 * i));
    return samples;
}

// An 8-bit binary PPM ("P6 w h 255").
bool read_ppm8(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255 ||
        width <= 0 || height <= 0)
        return false;
    in.get();
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
}

TEST(RawOracle, HalfSizeDecodeMatchesDcrawEmu) {
    temp_folder folder;
    struct oracle_case {
        const char* name;
        dng_layout layout;
    };
    dng_layout turned;  // the orientation must not turn the decode
    turned.width = 64;
    turned.height = 48;
    turned.orientation = 6;
    dng_layout bright = turned;  // samples near the white level
    bright.orientation = 1;
    bright.low = 1200;
    bright.high = 3900;
    const oracle_case cases[] = {{"turned", turned}, {"bright", bright}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_dng(folder, "oracle.dng", c.layout);
        ppm_image theirs;
        ASSERT_TRUE(run_oracle(path, folder / "oracle.ppm", theirs))
            << "dcraw_emu (libraw-bin) did not decode the file";
        osb::recording_log quiet;
        pix::bitmap ours;
        unsigned orientation = 0;
        ASSERT_TRUE(decoder_half_size(path, ours, orientation));
        ASSERT_EQ(ours.type(), pix::pixel_rgb16);
        ASSERT_EQ(ours.width(), theirs.width);
        ASSERT_EQ(ours.height(), theirs.height);
        ASSERT_EQ(ours.width(), c.layout.width / 2);
        EXPECT_EQ(differences(ours, theirs), "");
    }
}

// A file cut short decodes as dcraw_emu decodes it (the missing data filled as the library
// fills it) on every call, also after other decodes have used and freed memory the library
// takes again.
TEST(RawOracle, AFileCutShortDecodesAsDcrawEmuOnEveryCall) {
    temp_folder folder;
    const std::string rw2 = folder.write("cut.rw2", make_cut_short_rw2(64, 48));
    ppm_image theirs;
    ASSERT_TRUE(run_oracle(rw2, folder / "cut.ppm", theirs))
        << "dcraw_emu (libraw-bin) did not decode the file";
    ASSERT_EQ(theirs.width, 32);
    dng_layout other;
    other.width = 96;
    other.height = 64;
    const std::string dng = write_dng(folder, "other.dng", other);
    osb::recording_log quiet;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        pix::bitmap image;
        unsigned orientation = 0;
        ASSERT_TRUE(decoder_half_size(dng, image, orientation));
        pix::bitmap ours;
        ASSERT_TRUE(decoder_half_size(rw2, ours, orientation)) << quiet.text();
        ASSERT_EQ(ours.type(), pix::pixel_rgb16);
        EXPECT_EQ(differences(ours, theirs), "");
    }
}

// A DNG whose raw is stored in lossless JPEG tiles that lie past its end: LibRaw unpacks it
// without a complaint and decodes no sample. Every decode in one process, whatever was decoded
// and freed before it, gives what a process that decoded nothing before gives, and what
// dcraw_emu gives: black, nothing of the earlier images.
TEST(RawOracle, ARawWithoutItsTileDataDecodesAsDcrawEmuOnEveryCall) {
    temp_folder folder;
    dng_layout empty;
    empty.width = 96;
    empty.height = 64;
    empty.tile_size = 32;
    const std::string dng = write_dng(folder, "no-tiles.dng", empty);
    ppm_image theirs;
    ASSERT_TRUE(run_oracle(dng, folder / "no-tiles.ppm", theirs))
        << "dcraw_emu (libraw-bin) did not decode the file";
    ASSERT_EQ(theirs.width, 48);
    ASSERT_EQ(theirs.height, 32);
    ppm_image fresh;
    ASSERT_EQ(std::system(("'" KV_RAW_DECODE_CHILD "' '" + dng + "' '" + (folder / "fresh.ppm") +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(read_ppm16(folder / "fresh.ppm", fresh));
    EXPECT_EQ(fresh.samples, theirs.samples);
    // Bright samples of the same size, decoded before each call, leave the memory the next
    // decode takes full of them.
    dng_layout bright = empty;
    bright.tile_size = 0;
    bright.low = 3000;
    bright.high = 4000;
    const std::string other = write_dng(folder, "bright.dng", bright);
    osb::recording_log quiet;
    for (int call = 0; call < 4; ++call) {
        SCOPED_TRACE(call);
        pix::bitmap image;
        unsigned orientation = 0;
        if (call > 0) {
            ASSERT_TRUE(decoder_half_size(other, image, orientation));
        }
        pix::bitmap ours;
        ASSERT_TRUE(decoder_half_size(dng, ours, orientation)) << quiet.text();
        ASSERT_EQ(ours.type(), pix::pixel_rgb16);
        EXPECT_EQ(differences(ours, theirs), "");
        EXPECT_EQ(samples_of(ours), fresh.samples);
    }
}

// A file that ends inside its RGB thumbnail: the pixels past the end are black, as LibRaw's
// simple_dcraw extracts them in a fresh process, on every call; never the bytes some earlier work
// left in the memory the library takes for the thumbnail.
TEST(RawOracle, AThumbnailCutShortIsExtractedAsDcrawEmuDoes) {
    temp_folder folder;
    dng_layout layout;
    layout.thumb_width = 40;
    layout.thumb_height = 30;
    layout.raw_bytes_limit = 0;
    bytes file = make_dng(layout);
    // The thumbnail's first bytes (its red top rows) say where it starts; keep the first
    // third of its rows.
    const std::vector<std::uint8_t> red = {220, 40, 20, 220, 40, 20};
    const auto start = std::search(file.begin(), file.end(), red.begin(), red.end());
    ASSERT_NE(start, file.end());
    file.resize(static_cast<std::size_t>(start - file.begin()) + 40 * 3 * 10);
    const std::string dng = folder.write("cut.dng", file);
    ASSERT_EQ(std::system(("simple_dcraw -e '" + dng + "' >/dev/null 2>&1").c_str()), 0)
        << "simple_dcraw (libraw-bin) did not extract the thumbnail";
    int width = 0, height = 0;
    std::vector<unsigned char> theirs;
    ASSERT_TRUE(read_ppm8(dng + ".thumb.ppm", width, height, theirs));
    ASSERT_EQ(width, 40);
    ASSERT_EQ(height, 30);
    ASSERT_EQ(theirs.back(), 0);  // the missing rows are black
    osb::recording_log quiet;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        pix::read_image_options options;
        options.apply_orientation = false;
        ASSERT_TRUE(decoder_thumbnail(dng, options)) << quiet.text();
        const pix::bitmap& ours = options.result;
        ASSERT_EQ(ours.type(), pix::pixel_rgb8);
        ASSERT_EQ(ours.width(), width);
        ASSERT_EQ(ours.height(), height);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            differing += !std::equal(ours.row(y), ours.row(y) + 3 * width,
                                     theirs.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
        EXPECT_EQ(differing, 0) << "rows differ";
    }
}

}  // namespace
