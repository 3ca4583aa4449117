// The raw worker's built-in warm-up file goes through the jobs it warms, read from its memory
// file as the worker reads it (a file LibRaw refused would warm nothing), and a worker that
// warms up tells the program nothing of it: it greets, its first job is answered, and the
// log holds no line of the warm-up, with every line of the worker's forwarded.
#include "imaging/raw/raw_warm_up.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/raw_worker_settings.h"
#include "imaging/raw/raw_workers.h"

namespace pix {
namespace {

TEST(RawWarmUp, TheFileGoesThroughTheJobsItWarms) {
    const test::decoding_in place(raw_decoding::in_process);
    const osb::unique_fd file = raw_warm_up_file();
    ASSERT_TRUE(file);
    struct job_case {
        const char* name;
        std::function<bool(raw_decoder&, read_image_options&)> run;
        std::function<bool(const read_image_options&)> gave;
    };
    image_info info;
    raw_camera_values camera;
    const std::vector<job_case> cases = {
        {"identification",
         [&](raw_decoder& d, read_image_options&) {
             d.info = &info;
             d.camera = &camera;
             return d.identify("warm-up");
         },
         [&](const read_image_options&) {
             return camera.make == "Kestrel" && info.width == 32 && info.height == 24;
         }},
        {"JPEG preview as a thumbnail",
         [](raw_decoder& d, read_image_options& options) {
             options.fast = 1;
             options.size = 128;
             d.take_request(options);
             return d.extract_thumbnail("warm-up");
         },
         [](const read_image_options& options) {
             return options.result.type() == pixel_rgb8 && options.result.width() >= 128;
         }},
    };
    for (const job_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_decoder decoder;
        decoder.source = file.get();
        read_image_options options;
        options.wanted_pixel_type = pixel_rgb8;
        EXPECT_TRUE(c.run(decoder, options));
        EXPECT_TRUE(c.gave(options));
    }
}

TEST(RawWarmUp, AWorkerWarmsUpWithoutAWordToTheProgram) {
    const test::decoding_in place(raw_decoding::in_workers);
    const osb::recording_log log(osb::log_level::debug);  // the workers forward every line
    const test::worker_program fresh({});                 // new workers, at this threshold
    test::temp_folder folder;
    test::dng_layout layout;
    layout.thumbnail = test::dng_thumbnail::jpeg;
    layout.thumb_width = 160;
    layout.thumb_height = 120;
    const std::string path = test::write_dng(folder, "photo.dng", layout);
    read_image_options options;
    options.fast = 1;
    options.size = 128;
    EXPECT_TRUE(raw_read_image(path, options));
    image_info info;
    EXPECT_TRUE(raw_read_image_info(path, info));
    EXPECT_FALSE(log.contains("warm-up")) << log.text();
    EXPECT_FALSE(log.contains("did not start")) << log.text();
}

}  // namespace
}  // namespace pix
