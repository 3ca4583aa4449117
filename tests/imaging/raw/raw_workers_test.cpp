// The raw workers' road gives what LibRaw in this process gives for good files (the same
// thumbnails, screen pictures, orientations and facts, byte for byte), and the same picture of
// a damaged file whatever ran before it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "imaging/raw/hostile_raw_fixtures.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/raw_worker_settings.h"
#include "imaging/raw/raw_workers.h"

namespace pix {
namespace {

using test::decoding_in;

// Everything a caller of the raw reader gets for one file and one request.
struct read_answer {
    bool done = false;
    pixel_type type{};
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    unsigned orientation = 0;
    bool identified = false;
    int info_width = 0;
    int info_height = 0;
    unsigned info_orientation = 0;
};

read_answer read_with(raw_decoding where, const std::string& path, int fast, int size) {
    const decoding_in place(where);
    read_answer answer;
    read_image_options options;
    options.fast = fast;
    options.size = size;
    answer.done = raw_read_image(path, options);
    const bitmap& image = options.result;
    answer.type = image.type();
    answer.width = image.width();
    answer.height = image.height();
    if (!image.empty()) answer.pixels.assign(image.pixels(), image.pixels() + image.total_bytes());
    answer.orientation = options.orientation;
    image_info info;
    answer.identified = raw_read_image_info(path, info);
    answer.info_width = info.width;
    answer.info_height = info.height;
    answer.info_orientation = info.orientation;
    return answer;
}

void expect_same(const read_answer& here, const read_answer& apart) {
    EXPECT_EQ(apart.done, here.done);
    EXPECT_EQ(apart.type, here.type);
    EXPECT_EQ(apart.width, here.width);
    EXPECT_EQ(apart.height, here.height);
    EXPECT_TRUE(apart.pixels == here.pixels) << "the pixels differ";
    EXPECT_EQ(apart.orientation, here.orientation);
    EXPECT_EQ(apart.identified, here.identified);
    EXPECT_EQ(apart.info_width, here.info_width);
    EXPECT_EQ(apart.info_height, here.info_height);
    EXPECT_EQ(apart.info_orientation, here.info_orientation);
}

TEST(RawWorkers, GiveWhatLibRawInThisProcessGives) {
    test::temp_folder folder;
    struct file {
        const char* name;
        test::dng_layout layout;
    };
    test::dng_layout portrait_jpeg;
    portrait_jpeg.width = 640;
    portrait_jpeg.height = 480;
    portrait_jpeg.orientation = 6;
    portrait_jpeg.thumbnail = test::dng_thumbnail::jpeg;
    portrait_jpeg.thumb_width = 160;
    portrait_jpeg.thumb_height = 120;
    test::dng_layout monochrome;
    monochrome.width = 96;
    monochrome.height = 64;
    monochrome.monochrome = true;
    const file files[] = {{"portrait.dng", portrait_jpeg},
                          {"mono.dng", monochrome},
                          {"small.dng", {}}};
    // fast 1: the embedded thumbnail; fast 0: the screen picture (decode, levels, turn).
    const int requests[][2] = {{1, 128}, {0, 1024}, {0, 0}};
    for (const file& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = test::write_dng(folder, f.name, f.layout);
        for (const auto& request : requests) {
            SCOPED_TRACE(request[0]);
            const read_answer here = read_with(raw_decoding::in_process, path, request[0],
                                               request[1]);
            ASSERT_TRUE(here.done);
            // Twice apart: the second on a worker that has run a job before.
            for (int call = 0; call < 2; ++call)
                expect_same(here, read_with(raw_decoding::in_workers, path, request[0],
                                            request[1]));
        }
    }
}

// The screen picture of a file, as raw_read_image gives it.
std::vector<std::uint8_t> screen_picture(const std::string& path) {
    read_image_options options;
    options.size = 1024;
    if (!raw_read_image(path, options)) return {};
    const bitmap& image = options.result;
    return {image.pixels(), image.pixels() + image.total_bytes()};
}

// LibRaw's Pentax decoder reads a Huffman table on the stack that this file fills only in
// part: what it reads there is whatever the stack held. The calls differ in that: a new
// thread's stack, one where other files were decoded, a worker that has just started (and
// binds LibRaw's functions during the job) and one that has run jobs before.
TEST(RawWorkers, AFileGivesTheSamePictureWhateverRanBefore) {
    const decoding_in place(raw_decoding::in_workers);
    test::temp_folder folder;
    const std::string table = folder.write("table.pef", test::make_pentax_without_table());
    test::dng_layout large;
    large.width = 640;
    large.height = 480;
    const std::string good = test::write_dng(folder, "good.dng", large);
    const test::bytes nested = test::make_nested_riff(100000);
    const std::string crash = folder.write("nested.dng", nested);
    const std::string crash_again = folder.write("nested-copy.dng", nested);

    // The crash ends the worker: the next call runs on a new one.
    EXPECT_TRUE(screen_picture(crash).empty());
    std::vector<std::uint8_t> first;
    std::thread([&] { first = screen_picture(table); }).join();
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(screen_picture(good).empty());
    EXPECT_TRUE(screen_picture(table) == first) << "after another file";
    EXPECT_TRUE(screen_picture(table) == first) << "on a worker that has run jobs";
    EXPECT_TRUE(screen_picture(crash_again).empty());
    EXPECT_TRUE(screen_picture(table) == first) << "on a new worker, on this thread";
}

}  // namespace
}  // namespace pix
