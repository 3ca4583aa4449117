// The half-size decode pinned to LibRaw's own dcraw_emu: the same generated
// DNG decoded by the system's argument list and by dcraw_emu with the
// settings that list stands for must agree pixel by pixel within one unit.
// A change to any one setting (white balance, highlight maximum, output
// colours, gamma curve, turn, size) makes them differ.
#include <gtest/gtest.h>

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

}  // namespace
