/*
 * Tests pix::raw_decoder and its helpers on DNG files generated by the test support: flip codes
 * mapped to EXIF orientations and normalised from degrees, camera values read by raw_identify, and
 * thumbnails extracted upright or not, from strips or from damaged files. It also covers half-size
 * decodes, the output stage's sample formats and turns, and option errors that stop a run. A final
 * test runs each kind of call once through the typed methods and once through the argument lists,
 * and requires identical out-values. Each test writes its files into a temp_folder, and
 * recording_log captures what is logged, either to check a message or to keep the output quiet.
 */
#include "imaging/raw/raw_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/raw/raw_camera_tags.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/rw2_fixtures.h"
#include "imaging/sample.h"

namespace {

using namespace pix::test;

TEST(RawDecoder, FlipCodesToExifOrientations) {
    // Indexed by flip code; the table is not the identity, since flip 2 gives EXIF 4, flip 3 gives
    // 3 and flip 5 gives 8.
    const unsigned expected[] = {1, 2, 4, 3, 5, 8, 6, 7};
    for (int flip = 0; flip < 8; ++flip)
        EXPECT_EQ(pix::exif_orientation_of_flip(flip), expected[flip]);
    // Any code outside 0..7, negative or as large as an int allows, falls back to 1, meaning no
    // turn.
    EXPECT_EQ(pix::exif_orientation_of_flip(8), 1u);
    EXPECT_EQ(pix::exif_orientation_of_flip(-1), 1u);
    EXPECT_EQ(pix::exif_orientation_of_flip(0x7fffffff), 1u);
}

TEST(RawDecoder, IdentifyReadsTheCameraValues) {
    temp_folder folder;
    dng_layout layout;
    layout.orientation = 6;
    const auto id = pix::raw_identify(write_dng(folder, "a.dng", layout));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->orientation, 6u);
    EXPECT_EQ(id->camera.width, 32);
    EXPECT_EQ(id->camera.height, 24);
    EXPECT_EQ(id->camera.make, "Kestrel");
    EXPECT_EQ(id->camera.model, "Test One");
    EXPECT_EQ(id->camera.capture_time, "2014:06:01 14:03:27");
    EXPECT_FLOAT_EQ(id->camera.iso, 200.0f);
    // Tolerances allow for rational tags turned into floats.
    EXPECT_NEAR(id->camera.shutter, 0.004f, 1e-7);
    EXPECT_NEAR(id->camera.aperture, 5.6f, 1e-6);
    EXPECT_NEAR(id->camera.focal_length, 35.7f, 1e-5);
}

TEST(RawDecoder, CaptureTimeIsTheCamerasTextOrNothing) {
    struct date_case {
        const char* name;
        std::string original, ifd0, expected;
    };
    // DateTimeOriginal wins over the first directory's date, which is used only when the original
    // is absent; an all-zero or blank date counts as none and gives empty text.
    const date_case cases[] = {
        {"original", "2014:06:01 14:03:27", "2001:02:03 04:05:06", "2014:06:01 14:03:27"},
        {"only the directory's", "", "2001:02:03 04:05:06", "2001:02:03 04:05:06"},
        {"none", "", "", ""},
        {"unknown", "0000:00:00 00:00:00", "", ""},
        {"blank", "    :  :     :  :  ", "", ""},
    };
    // TZ is saved before any file is read, so the check afterwards shows that reading capture
    // times left the process environment unchanged.
    const char* tz_before = std::getenv("TZ");
    const std::string tz_text = tz_before ? tz_before : "<unset>";
    temp_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dng_layout layout;
        layout.date = c.original;
        layout.ifd0_date = c.ifd0;
        const auto id = pix::raw_identify(write_dng(folder, "d.dng", layout));
        ASSERT_TRUE(id);
        EXPECT_EQ(id->camera.capture_time, c.expected);
    }
    const char* tz_after = std::getenv("TZ");
    EXPECT_EQ(tz_after ? tz_after : "<unset>", tz_text);  // the process time zone is left alone
}

TEST(RawDecoder, ThumbnailsComeUpright) {
    struct thumb_case {
        const char* name;
        dng_thumbnail kind;
        int w, h;
        unsigned orientation;
        bool apply;
        int out_w, out_h;
    };
    // Width and height swap only when the orientation is applied: orientation 6 on a 16x12
    // thumbnail gives 12x16, and gives 16x12 when apply is false. The reported orientation is 6 in
    // both cases.
    const thumb_case cases[] = {
        {"rgb", dng_thumbnail::rgb8, 16, 12, 1, true, 16, 12},
        {"rgb turned", dng_thumbnail::rgb8, 16, 12, 6, true, 12, 16},
        {"rgb not turned", dng_thumbnail::rgb8, 16, 12, 6, false, 16, 12},
        {"jpeg turned", dng_thumbnail::jpeg, 160, 120, 6, true, 120, 160},
        {"jpeg turned left", dng_thumbnail::jpeg, 160, 120, 8, true, 120, 160},
    };
    temp_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dng_layout layout;
        layout.thumbnail = c.kind;
        layout.thumb_width = c.w;
        layout.thumb_height = c.h;
        layout.orientation = c.orientation;
        pix::read_image_options options;
        options.fast = 1;
        options.size = 0;
        options.apply_orientation = c.apply;
        ASSERT_TRUE(decoder_thumbnail(write_dng(folder, "t.dng", layout), options));
        const pix::bitmap& b = options.result;
        EXPECT_EQ(b.type(), pix::pixel_rgb8);
        EXPECT_EQ(b.width(), c.out_w);
        EXPECT_EQ(b.height(), c.out_h);
        EXPECT_EQ(options.orientation, c.orientation);
        // The thumbnail's red top half: at the top, or on the right (6) or left (8).
        rgb red_side;
        // Orientation 6 turns the image clockwise, so its top ends up at the right edge;
        // orientation 8 puts it at the left. The averaged region follows that edge.
        if (!c.apply || c.orientation == 1)
            red_side = average(b, 0, 0, b.width(), b.height() / 4);
        else if (c.orientation == 6)
            red_side = average(b, b.width() * 3 / 4, 0, b.width() / 4, b.height());
        else
            red_side = average(b, 0, 0, b.width() / 4, b.height());
        // A tolerance of 30 per channel leaves room for the JPEG thumbnail's compression.
        EXPECT_TRUE(near(red_side, {220, 40, 20}, 30)) << red_side.r << " " << red_side.b;
    }
}

// An 8-bit RGB thumbnail stored in several strips is shown like the same thumbnail in one: on
// the typed run, the argument list's and the read, the same pixels as the file holds.
TEST(RawDecoder, WholeThumbnailsInStripsAreShown) {
    temp_folder folder;
    // Strips of 12, 6, 3 and 1 rows, and of 3 rows with a last one of 1.
    for (const auto& [strips, height] : {std::pair{1, 12}, {2, 12}, {4, 12}, {12, 12}, {4, 10}}) {
        SCOPED_TRACE(std::to_string(strips) + " strips of " + std::to_string(height) + " rows");
        const pix::bitmap expected = dng_thumbnail_image(16, height);
        dng_layout layout;
        layout.thumb_strips = strips;
        layout.thumb_height = height;
        const std::string path = write_dng(folder, "strips.dng", layout);
        // The same thumbnail is taken three ways: by the typed extract_thumbnail, through the
        // argument list, and through raw_read_image. All three bitmaps must match the generated
        // image.
        pix::bitmap typed;
        pix::raw_decoder decoder;
        decoder.destination = &typed;
        EXPECT_TRUE(decoder.extract_thumbnail(path));
        pix::read_image_options listed;
        listed.fast = 1;
        EXPECT_TRUE(decoder_thumbnail(path, listed));
        pix::read_image_options read;
        read.fast = 1;
        read.size = 128;
        (void)pix::raw_read_image(path, read);
        for (const pix::bitmap* b : {&typed, &listed.result, &read.result}) {
            ASSERT_EQ(b->type(), pix::pixel_rgb8);
            ASSERT_EQ(b->width(), 16);
            ASSERT_EQ(b->height(), height);
            // The whole pixel buffer is compared byte by byte with the thumbnail the generator
            // wrote.
            EXPECT_TRUE(std::equal(b->bytes().begin(), b->bytes().end(), expected.bytes().begin()));
        }
    }
}

// A thumbnail in strips whose last strip lies past the end of the file is not whole: the
// library skips that strip and leaves its rows unset, which never reach a picture. Nothing is
// shown, or zeros in their place, the same on every call.
TEST(RawDecoder, AThumbnailWithAStripPastTheEndShowsNothingOfMemory) {
    temp_folder folder;
    dng_layout layout;
    layout.thumb_strips = 4;
    // The file is built in memory, so that a strip offset can be patched before it is written to
    // disk.
    bytes file = make_dng(layout);
    // The strip offsets: four numbers, three rows (144 bytes) apart; the last is sent away.
    const auto at = [&file](std::size_t i) {
        return static_cast<std::uint32_t>(file[i] | file[i + 1] << 8 | file[i + 2] << 16 |
                                          file[i + 3] << 24);
    };
    std::size_t found = 0;
    // The scan checks even offsets past the 8-byte header for four values 144 apart, since 16
    // pixels × 3 bytes × 3 rows = 144. The test at(i) > 8 rules out runs of zeros.
    for (std::size_t i = 8; i + 16 <= file.size() && found == 0; i += 2) {
        if (at(i) > 8 && at(i + 4) == at(i) + 144 && at(i + 8) == at(i) + 288 &&
            at(i + 12) == at(i) + 432)
            found = i;
    }
    ASSERT_NE(found, 0u);
    // The fourth strip's offset is moved far past the end of the file.
    tiff_builder().patch32(file, found + 12, 0x7FFF0000u);
    const std::string path = folder.write("strip-away.dng", file);
    osb::recording_log quiet;
    // Three calls in one process, so memory left by one call cannot show up in the next.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        pix::bitmap image;
        pix::raw_decoder decoder;
        decoder.destination = &image;
        (void)decoder.extract_thumbnail(path);
        // Extracting nothing is an accepted outcome.
        if (image.empty()) continue;
        ASSERT_EQ(image.height(), 12);
        const pix::bitmap expected = dng_thumbnail_image(16, 12);
        // The three intact strips give rows 0 to 8, which must match the image; rows 9 to 11 must
        // be all zeros.
        EXPECT_TRUE(std::equal(image.row(0), image.row(9), expected.row(0)));
        EXPECT_TRUE(std::all_of(image.row(9), image.row(0) + image.total_bytes(),
                                [](std::uint8_t v) { return v == 0; }));
    }
}

TEST(RawDecoder, NoThumbnailStillReportsTheOrientation) {
    temp_folder folder;
    dng_layout layout;
    layout.thumbnail = dng_thumbnail::none;
    layout.orientation = 8;
    pix::read_image_options options;
    options.fast = 1;
    osb::recording_log log;
    // With no thumbnail the call fails, logs a message naming the file, leaves the result empty
    // and still reports orientation 8.
    EXPECT_FALSE(decoder_thumbnail(write_dng(folder, "n.dng", layout), options));
    const std::string err = log.text();
    EXPECT_NE(err.find("n.dng has no thumbnail."), std::string::npos) << err;
    EXPECT_TRUE(options.result.empty());
    EXPECT_EQ(options.orientation, 8u);
}

// Only JPEG and 8- or 16-bit RGB thumbnails are extracted. A thumbnail the
// library would read plane by plane (Compression 0 here) with a byte count
// beyond its pixels must not make it write past its buffer.
TEST(RawDecoder, PlaneThumbnailsAreNotExtracted) {
    temp_folder folder;
    dng_layout layout;
    layout.thumb_compression = 0;
    // 16 × 12 × 3 = 576 bytes of planes, so 751 runs past them.
    layout.thumb_byte_count = 751;  // more than the 16 x 12 x 3 bytes of the planes
    pix::read_image_options options;
    options.fast = 1;
    // Preset to 0, so the expected 1 shows that the call wrote an orientation even though it
    // failed.
    options.orientation = 0;
    osb::recording_log quiet;
    EXPECT_FALSE(decoder_thumbnail(write_dng(folder, "p.dng", layout), options));
    EXPECT_TRUE(options.result.empty());
    EXPECT_EQ(options.orientation, 1u);
}

TEST(RawDecoder, HalfSizeDecode) {
    struct decode_case {
        const char* name;
        bool monochrome;
        unsigned orientation;
        int w, h;
    };
    // From a 32x24 raw, the colour decode gives half size, 16x12, while the monochrome decode
    // keeps 32x24.
    const decode_case cases[] = {
        {"colour", false, 6, 16, 12},
        {"monochrome at full size", true, 8, 32, 24},
    };
    temp_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dng_layout layout;
        layout.monochrome = c.monochrome;
        layout.orientation = c.orientation;
        pix::bitmap out;
        unsigned orientation = 0;
        ASSERT_TRUE(decoder_half_size(write_dng(folder, "h.dng", layout), out, orientation));
        EXPECT_EQ(orientation, c.orientation);
        EXPECT_EQ(out.type(), pix::pixel_rgb16);
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        // The ramp brightens to the right; no sample above the 16-bit maximum.
        const auto grey_at = [&](int x) {
            // Six bytes per pixel, three 16-bit samples, taken from the middle row.
            const std::uint8_t* p = out.row(c.h / 2) + 6 * x;
            return pix::sample::load16(p) + pix::sample::load16(p + 2) + pix::sample::load16(p + 4);
        };
        // Comparing x = 1 with x = w - 2 keeps the edge columns out of the test.
        EXPECT_LT(grey_at(1), grey_at(c.w - 2));
        for (std::size_t i = 0; i < out.total_bytes() / 2; ++i) {
            ASSERT_LE(pix::sample::load16(out.pixels() + 2 * i), 65534);
        }
        // For monochrome, one pixel, (5, 3), must have all three channels equal.
        if (c.monochrome) {
            const std::uint8_t* p = out.row(3) + 6 * 5;
            EXPECT_EQ(pix::sample::load16(p), pix::sample::load16(p + 2));
            EXPECT_EQ(pix::sample::load16(p), pix::sample::load16(p + 4));
        }
    }
}

}  // namespace

namespace {

TEST(RawDecoder, ZeroDenominatorsGiveNoExposureTexts) {
    temp_folder folder;
    dng_layout layout;
    // Zero denominators, a negative focal length and an ISO of 0 must each produce no text.
    layout.exposure = {0, 0};
    layout.fnumber = {0, 0};
    layout.focal = {-5, 1};
    layout.iso = 0;
    const auto id = pix::raw_identify(write_dng(folder, "z.dng", layout));
    ASSERT_TRUE(id);
    // An empty text leaves its tag out.
    EXPECT_EQ(pix::raw_exposure_time_text(id->camera.shutter), "");
    EXPECT_EQ(pix::raw_f_number_text(id->camera.aperture), "");
    EXPECT_EQ(pix::raw_iso_text(id->camera.iso), "");
    EXPECT_EQ(pix::raw_focal_length_text(id->camera.focal_length), "");
}

}  // namespace

namespace {

TEST(RawDecoder, OptionErrorsStopTheRun) {
    temp_folder folder;
    const std::string path = write_dng(folder, "o.dng");
    struct option_case {
        std::vector<const char*> arguments;
        const char* message;
    };
    // The cases are a bare command, an unknown option, a letter as the value of -q, a letter as
    // the third of -r's four values, -g with too few words, and options with no file.
    const option_case cases[] = {
        {{"raw"}, "no arguments"},
        {{"raw", "-x", path.c_str()}, "Unknown option \"-x\"."},
        {{"raw", "-q", "a", path.c_str()}, "Non-numeric argument to \"-q\""},
        {{"raw", "-r", "1", "1", "x", "1", path.c_str()}, "Non-numeric argument to \"-r\""},
        {{"raw", "-g", "2"}, "Non-numeric argument to \"-g\""},
        {{"raw", "-v", "-h"}, "No files to process."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // main and thumbnail_main must each fail with status 1, leave the bitmap untouched and log
        // the message.
        for (const bool thumbnail : {false, true}) {
            osb::recording_log log;
            pix::bitmap out;
            pix::raw_decoder decoder;
            decoder.destination = &out;
            const int argc = static_cast<int>(c.arguments.size());
            const int status = thumbnail ? decoder.thumbnail_main(argc, c.arguments.data())
                                         : decoder.main(argc, c.arguments.data());
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
    }
}

TEST(RawDecoder, FlipCodesInDegrees) {
    // Degrees map to codes: 90 gives 6, 180 gives 3, and both 270 and -90 give 5. The values 0, 3
    // and 6 are taken as codes already.
    const std::pair<int, int> cases[] = {{0, 0},   {3, 3},   {6, 6},  {90, 6},
                                         {180, 3}, {270, 5}, {-90, 5}};
    for (const auto& [given, code] : cases) EXPECT_EQ(pix::normalise_flip(given), code) << given;
}

// The output stage: 16-bit samples in the machine's byte order with -T,
// big-endian without it, their high bytes for 8-bit output; a flip code turns
// the output.
TEST(RawDecoder, OutputSamplesAndTurns) {
    temp_folder folder;
    const std::string path = write_dng(folder, "s.dng");
    pix::bitmap reference;
    unsigned orientation = 0;
    ASSERT_TRUE(decoder_half_size(path, reference, orientation));
    ASSERT_EQ(reference.width(), 16);
    struct output_case {
        const char* name;
        std::vector<const char*> options;
        pix::pixel_type type;
        bool turned;
        std::function<int(std::uint16_t)> expected;  // from the reference sample
    };
    // swap exchanges the two bytes of a reference sample, so 0x1234 becomes 0x3412. The 8-bit case
    // keeps the high byte, so 0x1234 gives 0x12.
    const auto swap = [](std::uint16_t v) { return (v & 0xFF) << 8 | v >> 8; };
    const output_case cases[] = {
        {"16-bit big-endian", {"-6"}, pix::pixel_rgb16, false, swap},
        {"8-bit", {}, pix::pixel_rgb8, false, [](std::uint16_t v) { return v >> 8; }},
        {"turned by 270 degrees",
         {"-6", "-T", "-t", "270"},
         pix::pixel_rgb16,
         true,
         [](std::uint16_t v) { return v; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base list matches the decode list the oracle test describes. "-t 0" is added only to
        // unturned cases, so that the turned case's "-t 270" is the only turn given.
        std::vector<const char*> arguments = {"raw", "-o", "1",     "-q", "2",
                                              "-w",  "-p", "embed", "-h"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        if (!c.turned) arguments.insert(arguments.end(), {"-t", "0"});
        arguments.push_back(path.c_str());
        pix::bitmap out;
        pix::raw_decoder decoder;
        decoder.destination = &out;
        ASSERT_EQ(decoder.main(static_cast<int>(arguments.size()), arguments.data()), 0);
        ASSERT_EQ(out.type(), c.type);
        ASSERT_EQ(out.width(), c.turned ? reference.height() : reference.width());
        ASSERT_EQ(out.height(), c.turned ? reference.width() : reference.height());
        const int bytes = c.type == pix::pixel_rgb16 ? 2 : 1;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // Flip code 5: output (x, y) is reference (w - 1 - y, x).
                const int rx = c.turned ? reference.width() - 1 - y : x;
                const int ry = c.turned ? x : y;
                for (int ch = 0; ch < 3; ++ch) {
                    const std::uint16_t want =
                        pix::sample::load16(reference.row(ry) + 6 * rx + 2 * ch);
                    const std::uint8_t* p = out.row(y) + (3 * x + ch) * bytes;
                    const int got = bytes == 2 ? pix::sample::load16(p) : *p;
                    ASSERT_EQ(got, c.expected(want)) << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

}  // namespace

namespace {

// What one decoder run left in its out-values.
struct run_result {
    bool done = false;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0, type = -1;
    unsigned orientation = 0;
    pix::image_info info;
    pix::raw_camera_values camera;
};

// Gathers one run's out-values for comparison. Pixels are copied row by row, up to row_bytes, so
// bytes past a row do not take part. info and camera are copied only if the decoder was given
// them.
run_result result_of(pix::raw_decoder& decoder, bool done, const pix::bitmap& out,
                     unsigned orientation) {
    run_result r;
    r.done = done;
    r.width = out.width();
    r.height = out.height();
    // An empty bitmap gets type -1, so two runs that both produced nothing compare equal.
    r.type = out.empty() ? -1 : static_cast<int>(out.type());
    for (int y = 0; y < out.height(); ++y)
        r.pixels.insert(r.pixels.end(), out.row(y), out.row(y) + out.row_bytes());
    r.orientation = orientation;
    if (decoder.info) r.info = *decoder.info;
    if (decoder.camera) r.camera = *decoder.camera;
    return r;
}

// Checks whether two runs agree. Only some of the camera values are compared: make, model, capture
// time, width and ISO.
void expect_same(const run_result& a, const run_result& b) {
    EXPECT_EQ(a.done, b.done);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.type, b.type);
    EXPECT_TRUE(a.pixels == b.pixels);
    EXPECT_EQ(a.orientation, b.orientation);
    EXPECT_EQ(a.info.width, b.info.width);
    EXPECT_EQ(a.info.height, b.info.height);
    EXPECT_EQ(a.info.orientation, b.info.orientation);
    EXPECT_EQ(a.camera.make, b.camera.make);
    EXPECT_EQ(a.camera.model, b.camera.model);
    EXPECT_EQ(a.camera.capture_time, b.camera.capture_time);
    EXPECT_EQ(a.camera.width, b.camera.width);
    EXPECT_FLOAT_EQ(a.camera.iso, b.camera.iso);
}

// One run of the kind asked, typed or through the system's argument list.
run_result run_decoder(const std::string& path, char kind, bool typed, bool upright) {
    pix::raw_decoder decoder;
    pix::bitmap out;
    pix::image_info info;
    pix::raw_camera_values camera;
    unsigned orientation = 0;
    decoder.destination = &out;
    decoder.orientation = &orientation;
    decoder.apply_orientation = upright;
    decoder.info = &info;
    decoder.camera = &camera;
    bool done = false;
    // 'e' extracts the thumbnail, 'h' decodes at half size, and anything else identifies. The
    // typed path calls the method directly, while the other passes the generated argument list to
    // thumbnail_main or main and counts status 0 as done.
    switch (kind) {
        case 'e': {
            const auto arguments = pix::raw_thumbnail_arguments(path);
            done = typed ? decoder.extract_thumbnail(path)
                         : decoder.thumbnail_main(static_cast<int>(arguments.size()),
                                                  arguments.data()) == 0;
            break;
        }
        case 'h': {
            const auto arguments = pix::raw_decode_arguments(path);
            done = typed ? decoder.decode_half_size(path)
                         : decoder.main(static_cast<int>(arguments.size()), arguments.data()) == 0;
            break;
        }
        default: {
            const auto arguments = pix::raw_identify_arguments(path);
            done = typed ? decoder.identify(path)
                         : decoder.main(static_cast<int>(arguments.size()), arguments.data()) == 0;
            break;
        }
    }
    return result_of(decoder, done, out, orientation);
}

}  // namespace

// The typed runs give what the argument lists give: the same pixels, orientation, size and
// camera values, and the same failures.
TEST(RawDecoder, TypedRunsGiveWhatTheArgumentListsGive) {
    temp_folder folder;
    dng_layout turned;
    turned.orientation = 6;
    dng_layout jpeg_thumbnail;
    jpeg_thumbnail.thumbnail = dng_thumbnail::jpeg;
    // The paths include a truncated RW2, a text file and a missing path, so the two routes must
    // also fail in the same way.
    const std::string paths[] = {
        write_dng(folder, "plain.dng"),
        write_dng(folder, "turned.dng", turned),
        write_dng(folder, "jpeg.dng", jpeg_thumbnail),
        folder.write("cut.rw2", pix::test::make_cut_short_rw2(64, 48)),
        folder.file("text.dng", "not a raw file"),
        folder / "missing.dng",
    };
    for (const std::string& path : paths) {
        for (const char kind : {'e', 'h', 'i'}) {
            // Each combination runs with and without applying the orientation, since that changes
            // the size and pixels of thumbnails.
            for (const bool upright : {false, true}) {
                SCOPED_TRACE(path + " " + kind + (upright ? " upright" : ""));
                expect_same(run_decoder(path, kind, true, upright),
                            run_decoder(path, kind, false, upright));
            }
        }
    }
}
