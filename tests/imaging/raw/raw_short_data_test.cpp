// Raw files that hold less than LibRaw's decoders read, into buffers of their own (row buffers,
// the colour profile, a thumbnail's strips) or through state of their own (a lossy DNG's
// curves): each answers the same on every call, whatever the process did before, and the same
// in a fresh process whose heap hands out blocks filled with one pattern or another; black
// where the file gives no data, or no picture at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/short_raw_fixtures.h"
#include "imaging/sample.h"

namespace {

using namespace pix::test;

enum class road { decode, thumbnail };

// One answer: no picture, or its size and samples (16-bit ones big-endian, as in a PPM).
struct answer {
    bool given = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;
    bool operator==(const answer&) const = default;
};

std::string describe(const answer& a) {
    if (!a.given) return "no picture";
    return std::to_string(a.width) + "x" + std::to_string(a.height) + " picture";
}

answer answer_of(const pix::bitmap& image) {
    answer a;
    if (image.empty()) return a;
    a.given = true;
    a.width = image.width();
    a.height = image.height();
    const bool sixteen = image.type() == pix::pixel_rgb16;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int i = 0; i < image.width() * 3; ++i) {
            if (!sixteen) {
                a.samples.push_back(row[i]);
                continue;
            }
            const std::uint16_t v = pix::sample::load16(row + 2 * i);
            a.samples.push_back(static_cast<std::uint8_t>(v >> 8));
            a.samples.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    }
    return a;
}

answer in_process(road way, const std::string& path) {
    if (way == road::thumbnail) {
        pix::read_image_options options;
        options.apply_orientation = false;
        (void)decoder_thumbnail(path, options);
        return answer_of(options.result);
    }
    pix::bitmap image;
    unsigned orientation = 0;
    (void)decoder_half_size(path, image, orientation);
    return answer_of(image);
}

// The answer of a process that has read nothing before, whose new heap blocks hold `fill`
// (the sanitizer's allocator, or glibc's in a build without it).
answer in_fresh_process(road way, const std::string& path, const std::string& output, int fill) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string command =
        "ASAN_OPTIONS='" + std::string(inherited != nullptr ? inherited : "") +
        ":malloc_fill_byte=" + std::to_string(fill) +
        ":max_malloc_fill_size=1073741824' MALLOC_PERTURB_=" + std::to_string(fill) + " '" +
        KV_RAW_DECODE_CHILD + "' " + (way == road::thumbnail ? "--thumbnail " : "") + "'" + path +
        "' '" + output + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    answer a;
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
        ADD_FAILURE() << "the child process ended with status " << status;
        return a;
    }
    if (WEXITSTATUS(status) == 1) return a;
    std::ifstream in(output, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> a.width >> a.height >> maximum) || magic != "P6") {
        ADD_FAILURE() << "the child wrote no PPM";
        return a;
    }
    in.get();
    a.samples.resize(static_cast<std::size_t>(a.width) * a.height * 3 * (maximum > 255 ? 2 : 1));
    in.read(reinterpret_cast<char*>(a.samples.data()),
            static_cast<std::streamsize>(a.samples.size()));
    a.given = static_cast<bool>(in);
    return a;
}

enum class outcome { any, picture, none };

struct short_case {
    const char* name;
    bytes file;
    road way;
    outcome expected;
    // When a picture is given: the index of its first sample byte that the file does not
    // hold; every byte from there on must be zero. SIZE_MAX: no such demand.
    std::size_t zeros_from = SIZE_MAX;
};

std::vector<short_case> short_cases() {
    const std::uint32_t rgb = 16 * 12 * 3;
    std::vector<short_case> cases;
    cases.push_back({"Sony ARW2 without its samples", make_sony_arw2(64, 48, 0), road::decode,
                     outcome::picture, 0});
    cases.push_back({"Sony ARW2 cut inside its first row", make_sony_arw2(64, 48, 40),
                     road::decode, outcome::picture});
    cases.push_back({"whole Sony ARW2", make_sony_arw2(64, 48, SIZE_MAX), road::decode,
                     outcome::picture});
    cases.push_back({"Nikon 14-bit raw without its samples", make_nikon_14bit(64, 48, 0),
                     road::decode, outcome::picture, 0});
    cases.push_back({"Nikon 14-bit raw cut inside its first row", make_nikon_14bit(64, 48, 50),
                     road::decode, outcome::picture});
    cases.push_back({"DNG whose profile ends inside its curve table", make_dng_with_cut_profile(),
                     road::decode, outcome::picture});
    cases.push_back({"thumbnail in 4 strips, the last past the end",
                     make_dng_with_strip_thumbnail({rgb / 4, rgb / 4, rgb / 4, rgb / 4}, 3),
                     road::thumbnail, outcome::any, 3 * rgb / 4});
    cases.push_back({"thumbnail in 2 strips, the second past the end",
                     make_dng_with_strip_thumbnail({13, 611}, 1), road::thumbnail,
                     outcome::picture, 13});
    cases.push_back({"lossy DNG without an opcode list", make_lossy_dng(lossy_opcodes::none),
                     road::decode, outcome::picture});
    cases.push_back({"lossy DNG whose opcode list maps every colour",
                     make_lossy_dng(lossy_opcodes::every_plane), road::decode, outcome::picture});
    cases.push_back({"lossy DNG whose opcode list maps no colour",
                     make_lossy_dng(lossy_opcodes::other_only), road::decode, outcome::none});
    cases.push_back({"lossy DNG whose opcode list maps the first colour only",
                     make_lossy_dng(lossy_opcodes::first_plane), road::decode, outcome::none});
    cases.push_back({"lossy DNG whose opcode list runs on past the end",
                     make_lossy_dng(lossy_opcodes::endless), road::decode, outcome::none});
    return cases;
}

TEST(RawShortData, EveryFileAnswersTheSameInEveryProcessAndOnEveryCall) {
    temp_folder folder;
    dng_layout bright;  // decoded between the calls: its samples fill the memory freed after it
    bright.width = 96;
    bright.height = 64;
    bright.low = 3000;
    bright.high = 4000;
    bright.thumb_width = 40;
    bright.thumb_height = 30;
    const std::string other = write_dng(folder, "bright.dng", bright);
    osb::recording_log quiet;
    for (const short_case& c : short_cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("file.raw", c.file);
        const answer first = in_fresh_process(c.way, path, folder / "fill-1.ppm", 0x11);
        const answer second = in_fresh_process(c.way, path, folder / "fill-2.ppm", 0xEE);
        EXPECT_TRUE(first == second) << "the heap's pattern reaches the answer";
        if (c.expected != outcome::any) {
            EXPECT_EQ(first.given, c.expected == outcome::picture) << describe(first);
        }
        if (first.given && c.zeros_from != SIZE_MAX) {
            std::size_t nonzero = 0;
            for (std::size_t i = c.zeros_from; i < first.samples.size(); ++i)
                nonzero += first.samples[i] != 0;
            EXPECT_EQ(nonzero, 0u) << "bytes the file does not hold are not black";
        }
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            pix::bitmap image;
            unsigned orientation = 0;
            ASSERT_TRUE(decoder_half_size(other, image, orientation));
            pix::read_image_options options;
            ASSERT_TRUE(decoder_thumbnail(other, options));
            const answer again = in_process(c.way, path);
            EXPECT_TRUE(again == first) << describe(again) << " against " << describe(first);
        }
    }
}

}  // namespace
