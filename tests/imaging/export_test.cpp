// Export end to end: a generated photo cut to an angled crop, fitted, styled and
// written as JPEG, PNG and TIFF, read back by size and colour; and the ways an
// export must fail without touching the source or an existing destination.
#include "imaging/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/log_recorder.h"
#include "imaging/develop/styles.h"
#include "imaging/image_file.h"
#include "jpeg_fixtures.h"
#include "tests/common/long_names.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/volume_fakes.h"

namespace {

using pix::test::bytes;
using pix::test::read_file;
using pix::test::rgb;

namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

struct read_back {
    int width = 0, height = 0;
    pix::bitmap rgba;
    rgb at(int x, int y) const {
        const std::uint8_t* p = rgba.row(y) + 4 * x;
        return {p[0], p[1], p[2]};
    }
};

read_back read_exported(const std::string& path) {
    read_back r;
    EXPECT_TRUE(pix::read_image_rgba(path, r.rgba, 0, nullptr));
    r.width = r.rgba.width();
    r.height = r.rgba.height();
    return r;
}

class Export : public testing::Test {
  protected:
    void SetUp() override {
        source = dir.write("photo.jpg", pix::test::encode(pix::test::quadrants(400, 300), 95));
        source_bytes = read_file(source);
        pix::reset_develop_settings(settings);
        options.box_width = 200;
        options.box_height = 200;
    }
    void TearDown() override { EXPECT_EQ(read_file(source), source_bytes); }

    bool run(const std::string& destination) {
        osb::recording_log log;
        const bool ok = pix::export_image(source, destination, options, settings);
        output = log.text();
        return ok;
    }

    pix::test::temp_folder dir;
    std::string source;
    bytes source_bytes;
    pix::develop_settings settings;
    pix::export_options options;
    std::string output;
};

// The middle half of the photo, turned by 10 degrees, into 200 x 200 with a
// style, in each format: 200 x 150 with the four quadrants' colours.
TEST_F(Export, AngledCropWithAStyleInThreeFormats) {
    pix::set_style_faithful(settings);
    settings.crop_left = 0.25, settings.crop_top = 0.25, settings.crop_width = 0.5,
    settings.crop_height = 0.5, settings.crop_angle = 10.0f;
    for (const char* name : {"out.jpg", "out.png", "out.tif", "OUT.TIFF"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(run(dir / name)) << output;
        const read_back r = read_exported(dir / name);
        ASSERT_EQ(r.width, 200);
        ASSERT_EQ(r.height, 150);
        for (int q = 0; q < 4; ++q) {
            const int x = q % 2 ? 150 : 50, y = q / 2 ? 112 : 37;
            EXPECT_TRUE(pix::test::near(r.at(x, y), pix::test::quadrant_colours[q], 40))
                << q << ": " << r.at(x, y).r << "," << r.at(x, y).g << "," << r.at(x, y).b;
        }
    }
}

// A quarter turn of the whole square photo: the quadrants move clockwise. A
// monochrome style leaves them grey.
TEST_F(Export, QuarterTurnAndMonochrome) {
    source = dir.write("square.jpg", pix::test::encode(pix::test::quadrants(301, 301), 95));
    source_bytes = read_file(source);
    settings.crop_width = settings.crop_height = 1.0;
    settings.crop_angle = 90.0f;
    ASSERT_TRUE(run(dir / "turned.png")) << output;
    read_back r = read_exported(dir / "turned.png");
    ASSERT_EQ(r.width, 200);
    ASSERT_EQ(r.height, 200);
    const rgb turned[4] = {{0, 0, 255}, {255, 0, 0}, {255, 255, 255}, {0, 255, 0}};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(pix::test::near(r.at(q % 2 ? 150 : 50, q / 2 ? 150 : 50), turned[q], 40)) << q;

    pix::set_style_monochrome(settings);
    ASSERT_TRUE(run(dir / "grey.tif")) << output;
    r = read_exported(dir / "grey.tif");
    for (int q = 0; q < 4; ++q) {
        const rgb c = r.at(q % 2 ? 150 : 50, q / 2 ? 150 : 50);
        EXPECT_NEAR(c.r, c.g, 2) << q;
        EXPECT_NEAR(c.g, c.b, 2) << q;
    }
}

// Crops that mean the whole photo, and crops held inside it.
TEST_F(Export, CropValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* what;
        double left, top, width, height;
        float angle;
        int out_width, out_height;  // in the 200 x 200 box
    };
    const row table[] = {
        {"zero width: the whole photo", 0.1, 0.1, 0.0, 0.5, 0.0f, 200, 150},
        {"zero height", 0.1, 0.1, 0.5, 0.0, 5.0f, 200, 150},
        {"not-a-number width", 0.1, 0.1, nan, 0.5, 0.0f, 200, 150},
        {"not-a-number left", nan, 0.1, 0.5, 0.5, 0.0f, 200, 150},
        {"infinite height", 0.1, 0.1, 0.5, inf, 0.0f, 200, 150},
        {"infinite angle", 0.1, 0.1, 0.5, 0.5, std::numeric_limits<float>::infinity(), 200, 150},
        {"not-a-number angle", 0.1, 0.1, 0.5, 0.5, std::numeric_limits<float>::quiet_NaN(), 200,
         150},
        {"a quarter", 0.0, 0.0, 0.5, 0.5, 0.0f, 200, 150},
        {"past the right edge: held inside", 0.9, 0.0, 0.5, 1.0, 0.0f, 26, 200},
        {"negative origin: held inside", -1.0, -1.0, 0.25, 0.5, 0.0f, 133, 200},
        {"huge values", 1e30, 1e30, 1e30, 1e30, 0.0f, 200, 200},
        {"negative sizes: one pixel", 0.5, 0.5, -0.5, -0.5, 0.0f, 200, 200},
        {"tiny area", 0.5, 0.5, 1e-9, 1e-9, 0.0f, 200, 200},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        settings.crop_left = r.left, settings.crop_top = r.top, settings.crop_width = r.width,
        settings.crop_height = r.height, settings.crop_angle = r.angle;
        ASSERT_TRUE(run(dir / "crop.png")) << output;
        const read_back back = read_exported(dir / "crop.png");
        EXPECT_EQ(back.width, r.out_width);
        EXPECT_EQ(back.height, r.out_height);
    }
}

// Nothing read or nothing written: false, the destination as it was, nothing beside it.
TEST_F(Export, FailuresLeaveTheDestination) {
    const std::string kept = dir.write("kept.jpg", bytes{1, 2, 3, 4});
    const std::string garbage = dir.write("garbage.jpg", bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2});
    const std::string unknown = dir.write("notes.txt", bytes{'h', 'i'});
    struct row {
        const char* what;
        std::string source, destination;
        int box_width;
    };
    const row table[] = {
        {"missing source", dir / "none.jpg", kept, 200},
        {"undecodable source", garbage, kept, 200},
        {"source of no format", unknown, kept, 200},
        {"empty box", source, kept, 0},
        {"negative box", source, kept, -5},
        {"destination of no format", source, dir / "out.bmp", 200},
        {"destination in a missing folder", source, dir / "no/such/out.jpg", 200},
        {"destination is a folder", source, dir / "folder.jpg", 200},
    };
    fs::create_directory(dir / "folder.jpg");
    const std::vector<std::string> before = names_in(dir / "");
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        options.box_width = r.box_width;
        osb::recording_log log;
        EXPECT_FALSE(pix::export_image(r.source, r.destination, options, settings));
        EXPECT_NE(log.text().find("export"), std::string::npos) << log.text();
        EXPECT_EQ(read_file(kept), (bytes{1, 2, 3, 4}));
        EXPECT_EQ(names_in(dir / ""), before);
    }
}

// The photo itself is never the destination: not by its own path, another
// spelling of it, a link to it or another name of the same file.
TEST_F(Export, NeverOverTheSource) {
    fs::create_directory(dir / "sub");
    fs::create_symlink(source, dir / "link.jpg");
    fs::create_hard_link(source, dir / "other-name.jpg");
    const std::string paths[] = {source, dir / "./photo.jpg", dir / "sub/../photo.jpg",
                                 dir / "link.jpg", dir / "other-name.jpg"};
    for (const std::string& destination : paths) {
        SCOPED_TRACE(destination);
        EXPECT_FALSE(run(destination));
        EXPECT_EQ(read_file(source), source_bytes);
    }
    // A link to the photo exported from the link's other side is refused too.
    EXPECT_FALSE(pix::export_image(dir / "link.jpg", source, options, settings));
    // A symbolic link elsewhere is not replaced through.
    const std::string elsewhere = dir.write("elsewhere.jpg", bytes{9, 9});
    fs::create_symlink(elsewhere, dir / "to-elsewhere.jpg");
    EXPECT_FALSE(run(dir / "to-elsewhere.jpg"));
    EXPECT_EQ(read_file(elsewhere), (bytes{9, 9}));
}

// An existing destination is replaced whole, keeping its permission bits.
TEST_F(Export, ReplacesAnExistingDestination) {
    const std::string destination = dir.write("out.jpg", bytes(100, 7));
    ::chmod(destination.c_str(), 0640);
    ASSERT_TRUE(run(destination)) << output;
    EXPECT_EQ(read_exported(destination).width, 200);
    EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(dir / ""), (std::vector<std::string>{"out.jpg", "photo.jpg"}));
}

// On volumes without links (exFAT; FAT through FUSE, which refuses modes as well) an export
// makes a new file and replaces an old one, leaving nothing else in the folder.
TEST_F(Export, NewAndReplacedOnVolumesWithoutLinks) {
    struct row {
        const char* volume;
        void (*make)(osb::volume_calls&);
    };
    for (const row& r : {row{"exFAT", osb::test::refuse_links},
                         row{"FAT through FUSE", osb::test::refuse_links_and_modes}}) {
        SCOPED_TRACE(r.volume);
        osb::volume_calls calls;
        r.make(calls);
        const osb::scoped_volume_calls volume(calls);
        const std::string destination = dir / "out.jpg";
        ::unlink(destination.c_str());
        ASSERT_TRUE(run(destination)) << output;
        EXPECT_EQ(read_exported(destination).width, 200);
        options.box_width = options.box_height = 100;
        ASSERT_TRUE(run(destination)) << output;
        EXPECT_EQ(read_exported(destination).width, 100);
        EXPECT_EQ(names_in(dir / ""), (std::vector<std::string>{"out.jpg", "photo.jpg"}));
        options.box_width = options.box_height = 200;
    }
}

// A long name in any script, new and replaced, on a volume that refuses a name that is not
// UTF-8 or longer than 255 bytes (exFAT, NTFS).
TEST_F(Export, ALongNameInAnyScriptOnAVolumeThatRefusesBrokenNames) {
    osb::volume_calls calls;
    osb::test::refuse_invalid_names(calls);
    const osb::scoped_volume_calls volume(calls);
    for (const osb::test::long_name& name : osb::test::long_stems()) {
        SCOPED_TRACE(name.what);
        const std::string destination = dir / (name.stem + ".jpg");
        ASSERT_TRUE(run(destination)) << output;
        EXPECT_EQ(read_exported(destination).width, 200);
        options.box_width = options.box_height = 100;
        ASSERT_TRUE(run(destination)) << output;
        EXPECT_EQ(read_exported(destination).width, 100);
        std::vector<std::string> expected = {name.stem + ".jpg", "photo.jpg"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir / ""), expected);
        options.box_width = options.box_height = 200;
        ::unlink(destination.c_str());
    }
}

// Sixteen bits to TIFF: RGB 16-bit samples in the file.
TEST_F(Export, SixteenBitsToTiff) {
    options.sixteen_bit = true;
    ASSERT_TRUE(run(dir / "deep.tif")) << output;
    TIFF* tif = TIFFOpen((dir / "deep.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t bits = 0, samples = 0;
    std::uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tif);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(width, 200u);
}

// A full disk in the middle of the write (the file-size limit that prlimit --fsize
// sets, in a forked child): the existing destination stays byte-identical and no
// partial file is left, whether the write fails or the process is killed.
TEST_F(Export, FullDiskLeavesAnExistingDestination) {
    const bytes old = read_file(source);
    const std::string destination = dir.write("big.tif", old);
    options.box_width = options.box_height = 400;  // 400 x 300 RGB TIFF: 360,000 bytes
    for (bool ignore_signal : {true, false}) {
        SCOPED_TRACE(ignore_signal ? "writes fail with EFBIG" : "killed by SIGXFSZ");
        const auto result = osb::test::run_in_child([&] {
            if (!osb::test::limit_file_size(64 * 1024, ignore_signal)) return 3;
            return pix::export_image(source, destination, options, settings) ? 0 : 1;
        });
        if (ignore_signal) {
            ASSERT_TRUE(result.exited);
            EXPECT_EQ(result.code, 1);
        } else {
            EXPECT_EQ(result.signal, SIGXFSZ);
        }
        EXPECT_EQ(read_file(destination), old);
        EXPECT_EQ(names_in(dir / ""), (std::vector<std::string>{"big.tif", "photo.jpg"}));
    }
    // Without the limit the same export succeeds.
    ASSERT_TRUE(run(destination)) << output;
    EXPECT_EQ(read_exported(destination).width, 400);
}

TEST(DevelopFilters, AppliedInPlace) {
    pix::bitmap image = pix::test::quadrants(64, 48);
    pix::develop_settings settings;
    pix::set_style_monochrome(settings);
    pix::apply_develop_filters(settings, image, 5000.0);
    ASSERT_EQ(image.width(), 64);
    for (int q = 0; q < 4; ++q) {
        const rgb c = pix::test::pixel_at(image, q % 2 ? 48 : 16, q / 2 ? 36 : 12);
        EXPECT_NEAR(c.r, c.g, 1);
        EXPECT_NEAR(c.g, c.b, 1);
    }
    pix::bitmap empty;
    pix::apply_develop_filters(settings, empty, 5000.0);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
