// JPEG decoding: the scale choice, the Exif thumbnail road (crop, turn,
// enlarge), the eight orientations and the header reader.
#include "imaging/jpeg/jpeg_decode.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/jpeg_library.h"
#include "jpeg_fixtures.h"
#include "orientation_mapping.h"

namespace pix::test {
namespace {

TEST(JpegScale, ChoosesThePowerOfTwoNearestTheWantedHeight) {
    struct scale_case {
        int height, target, denominator;
    };
    const scale_case cases[] = {
        {3000, 1024, 4}, {3000, 128, 32}, {1000, 600, 2}, {6000, 1024, 8}, {4000, 1024, 4},
        {4000, 2560, 2}, {256, 128, 2},   {400, 300, 1},  {120, 128, 1},   {3000, 0, 1},
        {3000, -5, 1},   {128, 128, 1},   {300, 128, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " -> " << c.target);
        int numerator = 0, denominator = 0;
        choose_jpeg_scale(c.height, c.target, numerator, denominator);
        EXPECT_EQ(numerator, 1);
        EXPECT_EQ(denominator, c.denominator);
    }
}

TEST(JpegScale, DecodedSizeIsTheLibrarysScaledSize) {
    temp_folder dir;
    std::string path = dir.write("a.jpg", encode(solid(401, 301, {90, 160, 30})));
    struct size_case {
        int size, width, height;
    };
    // 1/2 for 128, 161 and 200; full size for 0 and 300; 1/8 at most (20 asks for 1/16).
    const size_case cases[] = {{128, 201, 151}, {200, 201, 151}, {0, 401, 301},
                               {300, 401, 301}, {161, 201, 151}, {20, 51, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        read_image_options options;
        options.size = c.size;
        ASSERT_TRUE(read_jpeg(path, options));
        // None of these is below size - 6, so the sizes stay as the library made them.
        EXPECT_EQ(options.result.width(), c.width);
        EXPECT_EQ(options.result.height(), c.height);
        EXPECT_EQ(options.result.type(), pixel_rgb8);
        EXPECT_TRUE(near(pixel_at(options.result, c.width / 2, c.height / 2), {90, 160, 30}));
        EXPECT_EQ(options.orientation, 0u);
    }
}

// The Exif thumbnail road: main images of the proportions of camera photos,
// thumbnails of another colour so that the decoded source shows.
struct thumbnail_case {
    const char* name;
    int main_width, main_height;
    int thumb_width, thumb_height;
    std::optional<std::uint16_t> orientation;
    int size;
    int width, height;  // result
    bool from_thumbnail;
};

class ExifThumbnail : public testing::TestWithParam<thumbnail_case> {};

TEST_P(ExifThumbnail, CropsTurnsAndEnlarges) {
    const thumbnail_case& c = GetParam();
    const rgb main_colour{20, 40, 200}, thumb_colour{220, 30, 30};
    bytes thumbnail = encode(solid(c.thumb_width, c.thumb_height, thumb_colour));
    bytes jpeg = with_exif(encode(solid(c.main_width, c.main_height, main_colour)),
                           exif_payload(false, c.orientation, thumbnail));
    temp_folder dir;
    std::string path = dir.write("photo.JPG", jpeg);
    read_image_options options;
    options.size = c.size;
    ASSERT_TRUE(read_jpeg(path, options));
    EXPECT_EQ(options.result.width(), c.width);
    EXPECT_EQ(options.result.height(), c.height);
    EXPECT_EQ(options.orientation, c.orientation.value_or(0));
    rgb centre = pixel_at(options.result, c.width / 2, c.height / 2);
    EXPECT_TRUE(near(centre, c.from_thumbnail ? thumb_colour : main_colour));
}

INSTANTIATE_TEST_SUITE_P(
    Road, ExifThumbnail,
    testing::Values(
        // 4:3 main, 4:3 thumbnail: kept 160 x 120, enlarged to 170 x 128.
        thumbnail_case{"same_proportion", 400, 300, 160, 120, std::nullopt, 128, 170, 128, true},
        // 3:2 main: the thumbnail is cropped to 160 x 106, then enlarged to 193 x 128.
        thumbnail_case{"cropped_rows", 600, 400, 160, 120, 1, 128, 193, 128, true},
        // Stored 3:2 landscape shown portrait (6): crop by the stored proportion, turn to
        // 106 x 160; 160 is not below 128 - 6, so no enlargement.
        thumbnail_case{"turned", 600, 400, 160, 120, 6, 128, 106, 160, true},
        // Portrait main, portrait thumbnail: columns cropped (120 x 160 -> 106 x 160).
        thumbnail_case{"cropped_columns", 400, 600, 120, 160, 1, 160, 106, 160, true},
        // Size 161 never uses the thumbnail: 1/2 of 400 x 300.
        thumbnail_case{"size_161", 400, 300, 160, 120, std::nullopt, 161, 200, 150, false},
        // Size 0: full size, no thumbnail.
        thumbnail_case{"full_size", 400, 300, 160, 120, std::nullopt, 0, 400, 300, false},
        // A thumbnail larger than the main image is ignored: 100 x 80 main at 128,
        // enlarged (80 < 122) to trunc(100 x 1.6) x 128.
        thumbnail_case{"thumbnail_larger", 100, 80, 160, 120, std::nullopt, 128, 160, 128, false},
        // A result exactly size - 6 high is not enlarged.
        thumbnail_case{"exactly_size_minus_6", 400, 305, 160, 122, std::nullopt, 128, 160, 122,
                       true}),
    [](const testing::TestParamInfo<thumbnail_case>& info) { return info.param.name; });

TEST(ExifThumbnailRoad, NarrowResultsAreNotEnlarged) {
    // 16 pixels wide: never enlarged; 17 wide: enlarged.
    for (int width : {16, 17}) {
        SCOPED_TRACE(width);
        bytes jpeg =
            with_exif(encode(solid(width * 10, 400, {10, 10, 10})),
                      exif_payload(true, std::nullopt, encode(solid(width, 40, {200, 200, 0}))));
        temp_folder dir;
        read_image_options options;
        options.size = 100;
        ASSERT_TRUE(read_jpeg(dir.write("n.jpg", jpeg), options));
        EXPECT_EQ(options.result.height(), width == 16 ? 40 : 100);
    }
}

TEST(ExifThumbnailRoad, UnusableThumbnailsFallBackToTheMainImage) {
    const rgb main_colour{30, 200, 60};
    bytes main = encode(solid(400, 300, main_colour));
    bytes not_jpeg(500, 0x42);
    bytes broken{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xD9};
    for (const bytes* thumbnail : {&not_jpeg, &broken}) {
        temp_folder dir;
        osb::recording_log log;
        read_image_options options;
        options.size = 128;
        bool ok = read_jpeg(dir.write("t.jpg", with_exif(main, exif_payload(false, 1, *thumbnail))),
                            options);
        std::string out = log.text();
        ASSERT_TRUE(ok);
        EXPECT_EQ(options.result.width(), 200);
        EXPECT_EQ(options.result.height(), 150);
        EXPECT_TRUE(near(pixel_at(options.result, 100, 75), main_colour));
        if (thumbnail == &not_jpeg) {
            EXPECT_NE(out.find("Not a jpeg thumbnail\n"), std::string::npos) << out;
        }
    }
}

TEST(JpegOrientation, EachOfTheEightOrientationsTurnsTheImageUpright) {
    const int w = 64, h = 32;
    bytes plain = encode(quadrants(w, h), 95.0f);
    for (unsigned o = 1; o <= 8; ++o) {
        for (bool big_endian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << (big_endian ? " MM" : " II"));
            temp_folder dir;
            // The Exif block after the JFIF segment, as many writers place it.
            std::string path = dir.write(
                "o.jpeg", with_exif(plain, exif_payload(big_endian, std::uint16_t(o)), true));
            read_image_options options;
            options.size = 0;
            ASSERT_TRUE(read_jpeg(path, options));
            EXPECT_EQ(options.orientation, o);
            bool side = o >= 5;
            ASSERT_EQ(options.result.width(), side ? h : w);
            ASSERT_EQ(options.result.height(), side ? w : h);
            // The centre of each source quadrant lands where the transform puts it.
            for (int q = 0; q < 4; ++q) {
                int x = (q % 2) * (w / 2) + w / 4, y = (q / 2) * (h / 2) + h / 4;
                auto [dx, dy] = oriented_position(o, x, y, w, h);
                EXPECT_TRUE(near(pixel_at(options.result, dx, dy), quadrant_colours[q]))
                    << "quadrant " << q;
            }
            image_info info;
            ASSERT_TRUE(read_jpeg_info(path, info));
            EXPECT_EQ(info.width, side ? h : w);
            EXPECT_EQ(info.height, side ? w : h);
            EXPECT_EQ(info.orientation, o);
            EXPECT_EQ(info.pixel_type, 3);
        }
    }
}

TEST(JpegOrientation, ValuesOutsideTheRangeAreReportedButNotApplied) {
    temp_folder dir;
    bytes plain = encode(quadrants(40, 20));
    for (std::uint16_t value : {std::uint16_t(9), std::uint16_t(0)}) {
        read_image_options options;
        options.size = 0;
        ASSERT_TRUE(
            read_jpeg(dir.write("v.jpg", with_exif(plain, exif_payload(false, value))), options));
        EXPECT_EQ(options.orientation, value);
        EXPECT_EQ(options.result.width(), 40);
    }
}

TEST(JpegProgressive, DecodesAtEveryScale) {
    temp_folder dir;
    std::string path = dir.write("p.jpg", library_jpeg(quadrants(320, 240), JCS_RGB, true));
    for (int size : {0, 128, 60}) {
        SCOPED_TRACE(size);
        read_image_options options;
        options.size = size;
        ASSERT_TRUE(read_jpeg(path, options));
        int expected_height = size == 0 ? 240 : size == 128 ? 128 : 60;
        EXPECT_EQ(options.result.height(), expected_height);
        EXPECT_TRUE(
            near(pixel_at(options.result, options.result.width() / 4, options.result.height() / 4),
                 quadrant_colours[0]));
    }
}

TEST(JpegInfo, ReportsTheHeaderAndFillsTheNamesEvenWhenMissing) {
    temp_folder dir;
    std::string path = dir.write("a.jpg", encode(solid(300, 200, {1, 2, 3})));
    image_info info;
    ASSERT_TRUE(read_jpeg_info(path, info));
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.orientation, 0u);
    EXPECT_EQ(info.file_name, "a.jpg");

    image_info missing;
    osb::recording_log log;
    EXPECT_FALSE(read_jpeg_info("/Users/u/Pictures/Trip/a.jpg", missing));
    EXPECT_EQ(log.text(), "can't open /Users/u/Pictures/Trip/a.jpg\n");
    EXPECT_EQ(missing.file_name, "a.jpg");
    EXPECT_EQ(missing.folder_name, "Trip");
    EXPECT_EQ(missing.width, -1);
}

TEST(JpegMemoryAndStream, DecodeQuicklyAtTheChosenScale) {
    bytes jpeg = encode(solid(400, 300, {200, 100, 50}));
    read_image_options options;
    options.size = 128;
    ASSERT_TRUE(read_jpeg_memory(jpeg.data(), jpeg.size(), options));
    EXPECT_EQ(options.result.width(), 200);
    EXPECT_EQ(options.result.height(), 150);
    EXPECT_TRUE(near(pixel_at(options.result, 10, 10), {200, 100, 50}));
    EXPECT_FALSE(read_jpeg_memory(nullptr, 10, options));
    EXPECT_TRUE(options.result.empty());

    // A stream at an offset inside a bigger file, with an Exif thumbnail for size 128.
    bytes thumb = encode(solid(80, 60, {0, 0, 250}));
    bytes file_bytes(37, 0x55);
    bytes with = with_exif(jpeg, exif_payload(false, 6, thumb));
    file_bytes.insert(file_bytes.end(), with.begin(), with.end());
    temp_folder dir;
    std::FILE* file = std::fopen(dir.write("container.bin", file_bytes).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 37, SEEK_SET);
    read_image_options stream;
    stream.size = 128;
    ASSERT_TRUE(read_jpeg_stream(file, stream));
    // The thumbnail, neither cropped nor turned nor enlarged.
    EXPECT_EQ(stream.result.width(), 80);
    EXPECT_EQ(stream.result.height(), 60);
    EXPECT_TRUE(near(pixel_at(stream.result, 40, 30), {0, 0, 250}));
    // A failed decode leaves the caller's file open.
    std::fseek(file, 0, SEEK_SET);
    osb::recording_log quiet;
    EXPECT_FALSE(read_jpeg_stream(file, stream));
    EXPECT_TRUE(stream.result.empty());
    EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    std::fclose(file);
}

// Where a stream's bytes live: a file, a memory stream or a pipe.
enum class stream_place { file, memory, pipe };

// A read stream over `content` whose position is `offset`: a file in `dir`, a memory stream
// over the bytes, or a pipe a thread of its own fills.
class stream_over {
  public:
    stream_over(stream_place place, const bytes& content, long offset, temp_folder& dir)
        : content_(content) {
        if (place == stream_place::file) {
            file_ = std::fopen(dir.write("stream.bin", content_).c_str(), "rb");
        } else if (place == stream_place::memory) {
            file_ = fmemopen(content_.data(), content_.size(), "rb");
        } else {
            int ends[2];
            if (::pipe(ends) != 0) return;
            file_ = ::fdopen(ends[0], "rb");
            writer_ = std::thread([this, fd = ends[1]] {
                // A reader that stops early makes a write fail here, not end the tests.
                sigset_t broken_pipe;
                sigemptyset(&broken_pipe);
                sigaddset(&broken_pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
                for (std::size_t done = 0; done < content_.size();) {
                    const ssize_t n = ::write(fd, content_.data() + done, content_.size() - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                ::close(fd);
            });
        }
        if (file_ != nullptr && std::fread(skipped_.data(), 1, std::size_t(offset), file_) !=
                                    std::size_t(offset)) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    ~stream_over() {
        if (file_ != nullptr) std::fclose(file_);  // a writer still writing then stops
        if (writer_.joinable()) writer_.join();
    }
    std::FILE* get() const { return file_; }

  private:
    bytes content_;
    bytes skipped_ = bytes(64);
    std::FILE* file_ = nullptr;
    std::thread writer_;
};

// A camera's preview decodes from wherever its bytes are, at the scale a thumbnail needs; a
// stream too short for the image its header claims is refused from every place alike.
TEST(JpegMemoryAndStream, AStreamIsJudgedByItsOwnLength) {
    const bytes preview = encode(quadrants(1024, 683));
    const bytes claims_more = with_frame_size(preview, 60000, 60000);
    constexpr long offset = 37;
    struct stream_case {
        const char* name;
        stream_place place;
        const bytes* jpeg;
        bool decodes;
    };
    const stream_case cases[] = {
        {"file", stream_place::file, &preview, true},
        {"memory", stream_place::memory, &preview, true},
        {"pipe", stream_place::pipe, &preview, true},
        {"file, claims more", stream_place::file, &claims_more, false},
        {"memory, claims more", stream_place::memory, &claims_more, false},
        {"pipe, claims more", stream_place::pipe, &claims_more, false},
    };
    temp_folder dir;
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes content(offset, 0x55);
        content.insert(content.end(), c.jpeg->begin(), c.jpeg->end());
        const stream_over stream(c.place, content, offset, dir);
        ASSERT_NE(stream.get(), nullptr);
        read_image_options options;
        options.size = 128;
        osb::recording_log log;
        EXPECT_EQ(read_jpeg_stream(stream.get(), options), c.decodes) << log.text();
        if (c.decodes) {
            // 683 / 4 = 171 is nearer 128 than 683 / 8 = 85.
            EXPECT_EQ(options.result.width(), 256);
            EXPECT_EQ(options.result.height(), 171);
            if (options.result.width() != 256 || options.result.height() != 171) continue;
            EXPECT_TRUE(near(pixel_at(options.result, 64, 40), quadrant_colours[0]));
            EXPECT_TRUE(near(pixel_at(options.result, 192, 130), quadrant_colours[3]));
        } else {
            EXPECT_TRUE(options.result.empty());
            EXPECT_NE(log.text().find("JPEG data too short for a 60000 x 60000 image"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace pix::test
