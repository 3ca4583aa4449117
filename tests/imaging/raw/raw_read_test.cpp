/*
 * Tests for reading raw files through the raw reader, the decoder and the image facade. Each test
 * writes DNG fixtures into a temp_folder, reads them back and checks sizes, pixel types,
 * orientation or samples against fixed expectations. A recording_log kept alive during a test
 * catches the decoder's messages, so tests can check what was reported and keep standard error
 * quiet. Several tests read a damaged or different file between two reads of the same good file
 * and require identical bytes, so no state may survive from one read to the next.
 */
#include "imaging/raw/raw_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/log_recorder.h"
#include "imaging/export.h"
#include "imaging/image_file.h"
#include "imaging/raw/raw_auto_levels.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/sample.h"

namespace {

using namespace pix::test;

// Reported info gives the displayed size. A 32x24 file with orientation 6 reports 24x32, while a
// 24x32 file with orientation 8 keeps 24x32. The orientation reads back unchanged through both
// raw_read_image_info and raw_read_orientation.
TEST(RawRead, InfoIsTheDisplayedSize) {
    struct info_case {
        const char* name;
        int w, h;
        unsigned orientation;
        int out_w, out_h;
    };
    const info_case cases[] = {
        {"landscape", 32, 24, 1, 32, 24},
        {"landscape turned", 32, 24, 6, 24, 32},
        {"portrait sensor not exchanged", 24, 32, 8, 24, 32},
    };
    temp_folder folder;
    // The "Trip" subfolder lets folder_name be checked as the file's own directory. Writing DNG
    // content under a .NEF name shows that the name's extension does not stop the read.
    std::filesystem::create_directory(folder / "Trip");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dng_layout layout;
        layout.width = c.w;
        layout.height = c.h;
        layout.orientation = c.orientation;
        const std::string path = write_dng(folder, "Trip/a.NEF", layout);
        pix::image_info info;
        ASSERT_TRUE(pix::raw_read_image_info(path, info));
        EXPECT_EQ(info.file_name, "a.NEF");
        EXPECT_EQ(info.folder_name, "Trip");
        EXPECT_EQ(info.width, c.out_w);
        EXPECT_EQ(info.height, c.out_h);
        EXPECT_EQ(info.orientation, c.orientation);
        EXPECT_EQ(info.pixel_type, 0);
        unsigned orientation = 0;
        EXPECT_TRUE(pix::raw_read_orientation(path, orientation));
        EXPECT_EQ(orientation, c.orientation);
    }
}

TEST(RawRead, ThumbnailOrLevelledDecode) {
    struct read_case {
        const char* name;
        int fast;
        bool apply;
        pix::pixel_type type;
        int w, h;
    };
    const read_case cases[] = {
        {"thumbnail", 1, true, pix::pixel_rgb8, 12, 16},
        {"decode", 0, true, pix::pixel_rgb16, 12, 16},
        {"decode not turned", 0, false, pix::pixel_rgb16, 16, 12},
    };
    temp_folder folder;
    dng_layout layout;
    layout.orientation = 8;
    const std::string path = write_dng(folder, "p.dng", layout);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pix::read_image_options options;
        options.fast = c.fast;
        options.size = 128;
        options.apply_orientation = c.apply;
        EXPECT_TRUE(pix::raw_read_image(path, options));
        EXPECT_EQ(options.result.type(), c.type);
        EXPECT_EQ(options.result.width(), c.w);
        EXPECT_EQ(options.result.height(), c.h);
        EXPECT_EQ(options.orientation, 8u);
    }
}

// Full range 0..255 leaves levels off. Any narrower range turns them on, with in_black = low/255,
// in_white = high/255 and a midpoint halfway between. For 11..255 the midpoint is 266/510, about
// 0.52. Gamma comes out -0.66 whenever low is 11, even with high at 240, so low decides it first.
TEST(RawRead, AutoLevelSettings) {
    struct level_case {
        unsigned low;
        int high;
        bool levels;
        double gamma;
    };
    const level_case cases[] = {
        {0, 255, false, 0.0}, {11, 255, true, -0.66}, {0, 240, true, 0.66},
        {5, 255, true, 0.0},  {11, 240, true, -0.66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        pix::develop_settings s;
        pix::set_auto_levels(s, c.low, c.high);
        EXPECT_EQ(s.hsl.levels_enabled, c.levels);
        EXPECT_EQ(s.rgb.gamma, c.gamma);
        EXPECT_TRUE(s.rgb.enable_tone);
        EXPECT_EQ(s.hsl.all_hsl.saturation, 19.0);
        if (c.levels) {
            EXPECT_DOUBLE_EQ(s.hsl.levels.in_black, c.low / 255.0);
            EXPECT_DOUBLE_EQ(s.hsl.levels.in_white, c.high / 255.0);
            EXPECT_DOUBLE_EQ(s.hsl.levels.midpoint, (c.low + c.high) / 510.0);
        }
    }
}

// Each of the 131 columns holds level 60+x, scaled to 16 bits as (60+x)*256, in all three channels
// at 6 bytes per pixel. After stretching, the ends must reach near black and near white, and the
// order across the width must not reverse.
TEST(RawRead, AutoLevelsStretchTheUsedRange) {
    // Grey levels 60..190 (of 255) across the width.
    pix::bitmap image;
    ASSERT_TRUE(image.layout(pix::pixel_rgb16, 131, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 131; ++x) {
            for (int c = 0; c < 3; ++c)
                pix::sample::store16(image.row(y) + 6 * x + 2 * c, (60 + x) * 256);
        }
    }
    pix::apply_raw_auto_levels(image);
    ASSERT_EQ(image.type(), pix::pixel_rgb16);
    ASSERT_EQ(image.width(), 131);
    // Reads the first 16-bit channel of the pixel at column x in row 4.
    const auto at = [&](int x) { return pix::sample::load16(image.row(4) + 6 * x); };
    EXPECT_LT(at(2), 2000);
    EXPECT_GT(at(128), 63000);
    for (int x = 1; x < 131; ++x) EXPECT_LE(at(x - 1), at(x));

    // An empty bitmap goes through auto levels unchanged instead of failing.
    pix::bitmap empty;
    pix::apply_raw_auto_levels(empty);
    EXPECT_TRUE(empty.empty());
}

// Every hostile input must be read without a crash. The only rule checked is that success and a
// non-empty result agree.
TEST(RawRead, HostileFilesGiveNothing) {
    temp_folder folder;
    const bytes good = make_dng({});
    std::vector<std::pair<std::string, bytes>> files;
    files.emplace_back("empty.dng", bytes{});
    files.emplace_back("text.nef", bytes(3000, 'x'));
    // A bare little-endian TIFF header whose first directory offset points at 8, just past the
    // header's end, so there is no directory to read.
    files.emplace_back("header.cr2", bytes{'I', 'I', 42, 0, 8, 0, 0, 0});
    for (std::size_t cut : {16u, 64u, 200u, 400u, 700u}) {
        files.emplace_back("cut" + std::to_string(cut) + ".dng",
                           bytes(good.begin(), good.begin() + std::min(cut, good.size())));
    }
    // Every byte of the directories flipped in turn, a few at a time.
    for (std::size_t at = 8; at < 600 && at < good.size(); at += 37) {
        bytes damaged = good;
        damaged[at] ^= 0xFF;
        damaged[at + 1] ^= 0x7F;
        files.emplace_back("flip" + std::to_string(at) + ".dng", damaged);
    }
    // raw_bytes_limit caps the sample data actually written at 4096 bytes, far below what the
    // claimed dimensions need.
    for (auto [w, h] : {std::pair{30000, 20000}, std::pair{65535, 65535}, std::pair{1, 100000}}) {
        dng_layout claims;  // the directory promises far more samples than the file holds
        claims.width = w;
        claims.height = h;
        claims.raw_bytes_limit = 4096;
        files.emplace_back("claims" + std::to_string(w) + ".dng", make_dng(claims));
    }
    // A directory with a raw file's name: the path exists but cannot be read as a file.
    std::filesystem::create_directory(folder / "folder.dng");

    osb::recording_log log;
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string path = folder.write(name, content);
        for (int fast : {0, 1}) {
            pix::read_image_options options;
            options.fast = fast;
            const bool ok = pix::raw_read_image(path, options);
            EXPECT_EQ(ok, !options.result.empty());
        }
        pix::image_info info;
        // Only that a hostile file is read safely matters here.
        (void)pix::raw_read_image_info(path, info);
    }
    // Missing and unreadable paths must fail. They leave the result empty and width at -1, yet
    // file_name is still filled with the last path component.
    for (const std::string& path : {folder / "missing.dng", folder / "folder.dng"}) {
        pix::read_image_options options;
        options.fast = 0;
        EXPECT_FALSE(pix::raw_read_image(path, options));
        EXPECT_TRUE(options.result.empty());
        pix::image_info info;
        EXPECT_FALSE(pix::raw_read_image_info(path, info));
        EXPECT_EQ(info.width, -1);
        EXPECT_EQ(info.file_name, path.substr(path.rfind('/') + 1));
    }
    // The decoder's own report of a cut file comes through the log, not standard error.
    EXPECT_TRUE(log.contains("cut700.dng: Unexpected end of file")) << log.text();
}

}  // namespace

namespace {

// read_image hands a .Dng path, with its odd case, to the raw reader. The info width of 24 is the
// full 32x24 file turned upright, while the decode gives 12, half of it. Writing an orientation
// into a raw file is refused.
TEST(RawRead, TheFacadeSendsRawFilesHere) {
    temp_folder folder;
    pix::test::dng_layout layout;
    layout.orientation = 6;
    const std::string path = pix::test::write_dng(folder, "IMG_2.Dng", layout);
    pix::read_image_options options;
    options.fast = 0;
    EXPECT_TRUE(pix::read_image(path, options, false));
    EXPECT_EQ(options.result.type(), pix::pixel_rgb16);
    EXPECT_EQ(options.result.width(), 12);
    pix::image_info info;
    EXPECT_TRUE(pix::read_image_info(path, info));
    EXPECT_EQ(info.width, 24);
    unsigned orientation = 0;
    EXPECT_TRUE(pix::read_image_orientation(path, orientation));
    EXPECT_EQ(orientation, 6u);
    EXPECT_FALSE(pix::write_image_orientation(path, 1));
    pix::bitmap rgba;
    // The RGBA read with 1 takes the thumbnail path, so the height 16 is the 16x12 thumbnail
    // turned by orientation 6.
    EXPECT_TRUE(pix::read_image_rgba(path, rgba, 1, nullptr));
    EXPECT_EQ(rgba.type(), pix::pixel_rgba8);
    EXPECT_EQ(rgba.height(), 16);  // the thumbnail, upright
}

}  // namespace

namespace {

// A raw file decodes the same on every call, also when a damaged file was
// read in between: each read starts from new decoder state.
TEST(RawRead, EveryCallDecodesTheSame) {
    // 96x64 with orientation 6 gives a half-size decode of 48x32 that becomes 32x48 once turned,
    // which matches the 32 width asserted below.
    temp_folder folder;
    dng_layout layout;
    layout.width = 96;
    layout.height = 64;
    layout.orientation = 6;
    const bytes good = make_dng(layout);
    const std::string path = folder.write("good.dng", good);
    // A damaged file may or may not give something: only the good one must read.
    const auto read = [](const std::string& p, int fast, bool must_read = true) {
        pix::read_image_options options;
        options.fast = fast;
        options.size = 1024;
        const bool ok = pix::raw_read_image(p, options);
        if (must_read) {
            EXPECT_TRUE(ok) << p;
        }
        return std::move(options.result);
    };
    // The bytes are compared only after type and size match, so memcmp never runs past the smaller
    // buffer.
    const auto same = [](const pix::bitmap& a, const pix::bitmap& b) {
        return a.type() == b.type() && a.width() == b.width() && a.height() == b.height() &&
               std::memcmp(a.pixels(), b.pixels(), a.total_bytes()) == 0;
    };
    osb::recording_log log;
    const pix::bitmap first = read(path, 0);
    const pix::bitmap first_thumbnail = read(path, 1);
    ASSERT_EQ(first.width(), 32);
    ASSERT_EQ(first_thumbnail.height(), 16);
    EXPECT_TRUE(same(read(path, 0), first)) << "the second call";
    // Cut inside the directories, the thumbnail and the raw samples.
    for (std::size_t cut : {40u, 300u, 900u, 2000u, 6000u, 11000u}) {
        SCOPED_TRACE(cut);
        // Each cut must fall inside the file, or the copy would be the whole good file and test
        // nothing.
        ASSERT_LT(cut, good.size());
        const std::string damaged =
            folder.write("cut.dng", bytes(good.begin(), good.begin() + cut));
        read(damaged, 0, false);
        read(damaged, 1, false);
        EXPECT_TRUE(same(read(path, 0), first));
        EXPECT_TRUE(same(read(path, 1), first_thumbnail));
    }
    EXPECT_TRUE(log.contains("cut.dng: Unexpected end of file")) << log.text();

    // One run over several files: each gets its own state, the last one's
    // image is delivered.
    pix::bitmap image;
    unsigned orientation = 0;
    pix::raw_decoder decoder;
    decoder.destination = &image;
    decoder.orientation = &orientation;
    const std::string damaged = folder.write("cut2.dng", bytes(good.begin(), good.begin() + 6000));
    // One decoder.main run over the good file, the cut file and the good file again. The delivered
    // image and orientation must come from the last file, untouched by the damaged one before it.
    const char* arguments[] = {"raw",
                               "-T",
                               "-6",
                               "-o",
                               "1",
                               "-q",
                               "2",
                               "-t",
                               "0",
                               "-w",
                               "-h",
                               path.c_str(),
                               damaged.c_str(),
                               path.c_str()};
    // main still returns 0 with a damaged file in the middle of the list.
    EXPECT_EQ(decoder.main(static_cast<int>(std::size(arguments)), arguments), 0);
    EXPECT_EQ(orientation, 6u);
    pix::bitmap alone;
    // The image from the multi-file run must equal a decode of the good file on its own.
    ASSERT_TRUE(decoder_half_size(path, alone, orientation));
    EXPECT_TRUE(same(image, alone));
}

// A raw whose samples are all missing from the file (tiles past its end, which LibRaw
// unpacks without a complaint) gives the same picture on every road and every call, whatever
// was decoded and freed before: one even colour, never lines of an earlier image.
TEST(RawRead, EveryRoadShowsOnlyWhatTheFileHolds) {
    temp_folder folder;
    dng_layout empty;
    empty.width = 96;
    empty.height = 64;
    empty.orientation = 6;
    // tile_size 32 without tile data puts every tile past the file's end. The bright file instead
    // stores real samples between 3000 and 4000, which fill memory that is freed after it.
    empty.tile_size = 32;
    const std::string path = write_dng(folder, "no-tiles.dng", empty);
    dng_layout bright = empty;
    bright.tile_size = 0;
    bright.low = 3000;
    bright.high = 4000;
    const std::string other = write_dng(folder, "bright.dng", bright);

    const auto read = [](const std::string& p) {
        pix::read_image_options options;
        options.size = 1024;
        EXPECT_TRUE(pix::raw_read_image(p, options)) << p;
        return std::move(options.result);
    };
    const auto typed_decode = [](const std::string& p) {
        pix::bitmap image;
        pix::raw_decoder decoder;
        decoder.destination = &image;
        EXPECT_TRUE(decoder.decode_half_size(p)) << p;
        return image;
    };
    const auto listed_decode = [](const std::string& p) {
        pix::bitmap image;
        unsigned orientation = 0;
        EXPECT_TRUE(decoder_half_size(p, image, orientation)) << p;
        return image;
    };
    const auto exported = [&folder](const std::string& p) {
        pix::develop_settings settings;
        pix::reset_develop_settings(settings);
        pix::export_options options;
        options.box_width = options.box_height = 200;
        options.sixteen_bit = true;
        const std::string out = folder / "export.png";
        EXPECT_TRUE(pix::export_image(p, out, options, settings)) << p;
        pix::read_image_options back;
        EXPECT_TRUE(pix::read_image(out, back, false));
        return std::move(back.result);
    };
    struct road {
        const char* name;
        std::function<pix::bitmap(const std::string&)> run;
        // Only the two decode roads must give pure black. Levels and export may shift the colour,
        // but it must still be one colour throughout.
        bool black;  // the road delivers the decoder's samples as they are
    };
    const road roads[] = {{"typed half-size decode", typed_decode, true},
                          {"decode by the argument list", listed_decode, true},
                          {"read: levels and the turn", read, false},
                          {"export", exported, false}};
    osb::recording_log quiet;
    for (const road& r : roads) {
        SCOPED_TRACE(r.name);
        const pix::bitmap first = r.run(path);
        ASSERT_FALSE(first.empty());
        const auto pixel_bytes = static_cast<std::size_t>(first.bytes_per_pixel());
        const std::uint8_t* corner = first.row(0);
        if (r.black) {
            EXPECT_EQ(std::count(corner, corner + pixel_bytes, 0), first.bytes_per_pixel());
        }
        // Counts rows with any pixel whose bytes differ from the top-left pixel. Lines left over
        // from an earlier image would show up here as uneven rows.
        int uneven_rows = 0;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                if (!std::equal(corner, corner + pixel_bytes, first.row(y) + x * pixel_bytes)) {
                    ++uneven_rows;
                    break;
                }
            }
        }
        EXPECT_EQ(uneven_rows, 0);
        // Three rounds, each decoding the bright file first and then requiring the empty-tiled
        // file to match its first result byte for byte.
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            ASSERT_FALSE(r.run(other).empty());
            const pix::bitmap again = r.run(path);
            ASSERT_EQ(again.type(), first.type());
            ASSERT_EQ(again.width(), first.width());
            ASSERT_EQ(again.height(), first.height());
            EXPECT_EQ(std::memcmp(again.pixels(), first.pixels(), first.total_bytes()), 0);
        }
    }
}

}  // namespace
