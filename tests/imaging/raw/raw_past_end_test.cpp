// Raw files the decoder would read past their end without bound: a Phase One file cut inside its
// second directory, after an entry count of 0xFFFFFFFF, ends with an error on every road, and
// the files after it are read as before; whole files, however many reads they take, never meet
// the bound.
#include "imaging/raw/raw_past_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "foundation/log_recorder.h"
#include "imaging/export.h"
#include "imaging/image_file.h"
#include "imaging/raw/phase_one_fixtures.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/rw2_fixtures.h"
#include "tests/common/finishes_within.h"

namespace {

using namespace pix::test;
using osb::test::finishes_within;

// Far above the time any road takes here, even under the sanitizers.
constexpr std::chrono::seconds watchdog{60};

// The bound of the reads past the end for the length of a test.
class scoped_past_end_reads {
  public:
    explicit scoped_past_end_reads(pix::past_end_reads bound)
        : before_(pix::set_past_end_reads(bound)) {}
    ~scoped_past_end_reads() { pix::set_past_end_reads(before_); }
    scoped_past_end_reads(const scoped_past_end_reads&) = delete;
    scoped_past_end_reads& operator=(const scoped_past_end_reads&) = delete;

  private:
    pix::past_end_reads before_;
};

// Every road that opens a raw file; each says whether the file gave a picture or values.
struct road {
    const char* name;
    std::function<bool(const std::string&)> run;
};

std::vector<road> raw_roads(const std::string& scratch) {
    return {
        {"identification", [](const std::string& p) { return pix::raw_identify(p).has_value(); }},
        {"image info",
         [](const std::string& p) {
             pix::image_info info;
             (void)pix::raw_read_image_info(p, info);
             return info.width > 0;
         }},
        {"typed thumbnail",
         [](const std::string& p) {
             pix::bitmap image;
             pix::raw_decoder decoder;
             decoder.destination = &image;
             return decoder.extract_thumbnail(p) && !image.empty();
         }},
        {"thumbnail by the argument list",
         [](const std::string& p) {
             pix::read_image_options options;
             options.fast = 1;
             return decoder_thumbnail(p, options) && !options.result.empty();
         }},
        {"typed half-size decode",
         [](const std::string& p) {
             pix::bitmap image;
             pix::raw_decoder decoder;
             decoder.destination = &image;
             return decoder.decode_half_size(p) && !image.empty();
         }},
        {"decode by the argument list",
         [](const std::string& p) {
             pix::bitmap image;
             unsigned orientation = 0;
             return decoder_half_size(p, image, orientation) && !image.empty();
         }},
        {"thumbnail read",
         [](const std::string& p) {
             pix::read_image_options options;
             options.fast = 1;
             options.size = 128;
             (void)pix::raw_read_image(p, options);
             return !options.result.empty();
         }},
        {"screen image read",
         [](const std::string& p) {
             pix::read_image_options options;
             options.size = 1024;
             (void)pix::raw_read_image(p, options);
             return !options.result.empty();
         }},
        {"export",
         [scratch](const std::string& p) {
             pix::develop_settings settings;
             pix::reset_develop_settings(settings);
             pix::export_options options;
             options.box_width = options.box_height = 200;
             return pix::export_image(p, scratch, options, settings);
         }},
    };
}

// Runs the road on the file under the watchdog: the road's answer, or nothing when it did not end.
std::optional<bool> run_watched(const road& r, const std::string& path) {
    return finishes_within(watchdog, [run = r.run, path] { return run(path); });
}

TEST(RawPastEnd, ACutPhaseOneFileEndsWithAnErrorOnEveryRoad) {
    temp_folder folder;
    const phase_one_file file = make_phase_one();
    const std::string cut = folder.write("cut.dng", file.endless());
    const std::string whole = folder.write("whole.dng", file.whole);
    const std::string good = write_dng(folder, "good.dng");
    osb::recording_log log;
    for (const road& r : raw_roads(folder / "export.jpg")) {
        SCOPED_TRACE(r.name);
        const auto answer = run_watched(r, cut);
        ASSERT_TRUE(answer.has_value()) << "the road did not end";
        EXPECT_FALSE(*answer);
        // The files after it are read as ever.
        EXPECT_EQ(run_watched(r, good), std::optional<bool>(true));
    }
    EXPECT_TRUE(log.contains("cut.dng")) << log.text();
    EXPECT_TRUE(log.contains("far past its end")) << log.text();

    // The whole file takes the same road through its second directory and is read.
    const auto id = pix::raw_identify(whole);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->camera.make, "Phase One");
    pix::bitmap image;
    unsigned orientation = 0;
    EXPECT_TRUE(decoder_half_size(whole, image, orientation));
    EXPECT_EQ(image.width(), 16);
    EXPECT_EQ(image.height(), 12);

    // Cut at its second directory, the file still holds every sample: its entry count past
    // the end reads as zero, and it decodes as the whole file does.
    const std::string at_directory = folder.write("at-directory.dng", file.cut());
    pix::bitmap cut_image;
    const auto decoded = finishes_within(watchdog, [&] {
        unsigned turn = 0;
        return decoder_half_size(at_directory, cut_image, turn);
    });
    ASSERT_EQ(decoded, std::optional<bool>(true));
    ASSERT_EQ(cut_image.total_bytes(), image.total_bytes());
    EXPECT_TRUE(std::ranges::equal(cut_image.bytes(), image.bytes()));
}

// Only reads past the end count: whole files, a large one read row by row among them, are
// read on every road with the bound at a handful of reads.
TEST(RawPastEnd, WholeFilesNeverMeetTheBound) {
    temp_folder folder;
    dng_layout large;
    large.width = 2400;
    large.height = 1600;
    std::vector<std::string> files = {
        write_dng(folder, "large.dng", large),
        write_dng(folder, "small.dng"),
        folder.write("phase.dng", make_phase_one(64, 48).whole),
    };
    dng_layout jpeg_thumbnail;
    jpeg_thumbnail.thumbnail = dng_thumbnail::jpeg;
    jpeg_thumbnail.thumb_width = 160;
    jpeg_thumbnail.thumb_height = 120;
    files.push_back(write_dng(folder, "jpeg.dng", jpeg_thumbnail));
    const scoped_past_end_reads tight({16, 16});
    for (const std::string& path : files) {
        for (const road& r : raw_roads(folder / "export.jpg")) {
            SCOPED_TRACE(path + ": " + r.name);
            const bool thumbnail = std::string(r.name).find("thumbnail") != std::string::npos;
            if (thumbnail && path.ends_with("phase.dng")) continue;  // it has none
            EXPECT_EQ(run_watched(r, path), std::optional<bool>(true));
        }
    }
}

// A file cut short inside its samples, whose decoder reads its missing data past the end
// without a complaint, still decodes within the bound, as before.
TEST(RawPastEnd, AFileCutInItsSamplesStillDecodes) {
    temp_folder folder;
    const std::string path = folder.write("cut.rw2", make_cut_short_rw2(640, 480));
    osb::recording_log quiet;
    const auto decoded = finishes_within(watchdog, [path] {
        pix::bitmap image;
        unsigned orientation = 0;
        return decoder_half_size(path, image, orientation) && image.height() == 240;
    });
    EXPECT_EQ(decoded, std::optional<bool>(true));
}

}  // namespace
