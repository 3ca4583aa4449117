// The image commands: the answer is a JPEG of the photo, scaled only when it is more than
// twice as tall as the command's size.
#include "server/source/image_answer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "imaging/raw/dng_fixtures.h"
#include "imaging/raw/rw2_fixtures.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

class ImageAnswer : public data_source_test {};

TEST_F(ImageAnswer, OnlyTallResultsAreScaled) {
    // PNG files decode at full size, so the decoded size is the file's.
    struct row {
        int width, height, size;
        int expected_width, expected_height;  // -1: an empty answer
    } rows[] = {
        {1000, 6000, 1024, 170, 1024},  // 1000 / (6000 / 1024) cut toward zero
        {4000, 200, 128, 4000, 200},    // width alone never scales
        {300, 256, 128, 300, 256},      // up to twice the size stays
        {300, 257, 128, 149, 128},
        {10, 5000, 128, -1, -1},  // the scaled width would be 0
        {64, 48, 0, -1, -1},      // no size, no image
        {64, 48, -20, -1, -1},
    };
    for (const row& r : rows) {
        const std::string photo = make_photo(dir / "p.png", r.width, r.height);
        pix::data answer;
        make_jpeg_answer(r.size, photo, answer);
        const std::string jpeg(reinterpret_cast<const char*>(answer.bytes()), answer.length());
        const auto [width, height] = jpeg_size(jpeg, dir / "answer.jpg");
        EXPECT_EQ(width, r.expected_width) << r.width << "x" << r.height << " at " << r.size;
        EXPECT_EQ(height, r.expected_height) << r.width << "x" << r.height << " at " << r.size;
    }
}

TEST_F(ImageAnswer, CommandsAnswerJpegAtTheirSizes) {
    const std::string photo = make_photo(dir / "big.jpg", 1600, 1200);
    const std::string tall = make_photo(dir / "tall.png", 200, 3000);
    struct row {
        std::string command;
        std::string path;
        std::vector<std::pair<std::string, std::string>> extra;
        int most_height;  // the answer is at most this tall
        int least_height;
    } rows[] = {
        {"thumbnail_image", photo, {}, 256, 128},
        {"fullscreen_image", photo, {}, 2048, 1024},
        {"fullresolution_image", photo, {}, 2048, 1024},
        {"resized_image", photo, {{"resolution_size", "300"}}, 600, 300},
        {"resized_image", photo, {}, 1200, 1200},  // 2560: the photo's own size
        {"thumbnail_image", tall, {}, 128, 128},
        {"resized_image", tall, {{"resolution_size", "1000"}}, 1000, 1000},
    };
    for (const row& r : rows) {
        std::vector<std::pair<std::string, std::string>> pairs = {{"path", r.path},
                                                                  {"datasign", "sig"}};
        pairs.insert(pairs.end(), r.extra.begin(), r.extra.end());
        const reply answer = request(r.command, pairs);
        EXPECT_EQ(answer.result, 1);
        EXPECT_EQ(answer.datasign, "sig");
        ASSERT_GE(answer.answer.size(), 4u) << r.command;
        EXPECT_EQ(answer.answer.substr(0, 3), "\xFF\xD8\xFF");
        const auto [width, height] = jpeg_size(answer.answer, dir / "answer.jpg");
        EXPECT_LE(height, r.most_height) << r.command << " " << r.path;
        EXPECT_GE(height, r.least_height) << r.command << " " << r.path;
        // The photo keeps its proportions.
        const double source_ratio = r.path == photo ? 1600.0 / 1200 : 200.0 / 3000;
        EXPECT_NEAR(static_cast<double>(width) / height, source_ratio, 0.02) << r.command;
    }
}

// A raw file's 8-bit RGB thumbnail stored in strips answers the same picture as in one strip.
TEST_F(ImageAnswer, AWholeThumbnailInStripsIsShown) {
    std::string one_strip;
    for (const int strips : {1, 4}) {
        SCOPED_TRACE(strips);
        pix::test::dng_layout layout;
        layout.thumb_strips = strips;
        const auto bytes = pix::test::make_dng(layout);
        const std::string raw = dir.file("strips.dng", std::string(bytes.begin(), bytes.end()));
        const reply r = request("thumbnail_image", raw);
        EXPECT_EQ(r.result, 1);
        ASSERT_FALSE(r.answer.empty());
        const auto [width, height] = jpeg_size(r.answer, dir / "answer.jpg");
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 12);
        if (strips == 1) one_strip = r.answer;
        EXPECT_EQ(r.answer, one_strip);
    }
}

// A raw file cut short (no sensor data past its first bytes) answers the same image on every
// call, whatever the server decoded before: the half-size decode, as dcraw_emu makes it.
TEST_F(ImageAnswer, ARawFileCutShortAnswersTheSameEveryTime) {
    const std::string raw = dir.file("cut.rw2", [] {
        const auto bytes = pix::test::make_cut_short_rw2(64, 48);
        return std::string(bytes.begin(), bytes.end());
    }());
    const std::string photo = make_photo(dir / "other.jpg", 1600, 1200);
    std::string first;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(request("fullscreen_image", photo).answer.empty());
        const reply r = request("fullscreen_image", raw);
        EXPECT_EQ(r.result, 1);
        ASSERT_FALSE(r.answer.empty());
        const auto [width, height] = jpeg_size(r.answer, dir / "answer.jpg");
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 24);
        if (call == 0) first = r.answer;
        EXPECT_EQ(r.answer, first);
    }
}

// A raw file that holds none of its samples (tiles past its end, which the decoder unpacks
// without a complaint) answers the same even picture on every call, whatever the server decoded
// before: nothing of an earlier image shows in it.
TEST_F(ImageAnswer, ARawFileWithoutSamplesAnswersTheSameEveryTime) {
    pix::test::dng_layout empty;
    empty.width = 96;
    empty.height = 64;
    empty.tile_size = 32;
    const std::string raw = dir.file("no-tiles.dng", [&] {
        const auto bytes = pix::test::make_dng(empty);
        return std::string(bytes.begin(), bytes.end());
    }());
    pix::test::dng_layout bright = empty;
    bright.tile_size = 0;
    bright.low = 3000;
    bright.high = 4000;
    const std::string other = dir.file("bright.dng", [&] {
        const auto bytes = pix::test::make_dng(bright);
        return std::string(bytes.begin(), bytes.end());
    }());
    const std::string photo = make_photo(dir / "other.jpg", 1600, 1200);
    std::string first;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(request("fullscreen_image", photo).answer.empty());
        EXPECT_FALSE(request("fullscreen_image", other).answer.empty());
        const reply r = request("fullscreen_image", raw);
        EXPECT_EQ(r.result, 1);
        ASSERT_FALSE(r.answer.empty());
        if (call == 0) {
            first = r.answer;
            std::ofstream(dir / "answer.jpg", std::ios::binary) << r.answer;
            pix::read_image_options options;
            ASSERT_TRUE(pix::read_image(dir / "answer.jpg", options, false));
            const pix::bitmap& image = options.result;
            ASSERT_EQ(image.type(), pix::pixel_rgb8);
            ASSERT_EQ(image.width(), 48);
            int uneven = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int i = 0; i < image.width() * 3; ++i)
                    uneven += std::abs(image.row(y)[i] - image.row(0)[i % 3]) > 2;
            EXPECT_EQ(uneven, 0);
        }
        EXPECT_EQ(r.answer, first);
    }
}

TEST_F(ImageAnswer, UnreadableFilesAnswerNothing) {
    const std::string paths[] = {dir / "missing.jpg", dir.file("text.jpg", "not a jpeg"),
                                 dir.folder("folder.jpg"), "/etc/passwd", "", "relative.jpg"};
    for (const std::string& path : paths) {
        for (const std::string command : {"thumbnail_image", "fullscreen_image", "resized_image"}) {
            const reply r = request(command, path);
            EXPECT_EQ(r.answer, "") << command << " " << path;
        }
    }
}

}  // namespace
}  // namespace osb::test

