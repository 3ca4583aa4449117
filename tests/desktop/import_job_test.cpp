// The image import job run synchronously: placeholders, movie previews, cache hits and the
// cache sizes a slow read writes, orientations, ratings and labels from XMP, pixel layouts, and
// a source replaced in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/cache_fetch.h"
#include "desktop/import_image_info.h"
#include "desktop/import_image_job.h"
#include "desktop/import_settings.h"
#include "desktop/media_files.h"
#include "desktop/read_options.h"
#include "foundation/log_recorder.h"
#include "imaging/image_file.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "tests/desktop/ftp_server.h"
#include "tests/desktop/hostile_servers.h"
#include "tests/desktop/import_fixture.h"
#include "tests/imaging/orientation_mapping.h"

namespace osb::test {
namespace {

namespace fs = std::filesystem;
using pix::test::quadrant_colours;

class ImportJob : public import_test {
  protected:
    void SetUp() override {
        import_test::SetUp();
        set_cache_time_threshold(1000.0f);  // no cache writing unless a test asks for it
    }
    void TearDown() override {
        set_cache_time_threshold(1.2f);
        import_test::TearDown();
    }

    // Runs a synchronous request and hands it back.
    static std::unique_ptr<read_options> import(const std::string& path, int mode, int size,
                                                int pixel_type = 3, int rating = 0, int label = 0,
                                                bool read_metadata = true) {
        std::unique_ptr<read_options> request = new_read_options();
        request->synchronous.set(true);
        request->mode = mode;
        request->size = size;
        request->pixel_type = pixel_type;
        request->rating = meta::rating(rating);
        request->color_label = meta::color_label(label);
        request->read_metadata.set(read_metadata);
        EXPECT_EQ(import_image_job::submit(open_option(path, "", ""), request.get()), 0);
        return request;
    }

    // The file read as the job reads a placeholder: preview allowed, at the size, RGB.
    static pix::bitmap read_as_placeholder(const std::string& path, int size) {
        pix::read_image_options settings;
        settings.fast = 1;
        settings.size = size;
        settings.wanted_pixel_type = pix::pixel_rgb8;
        EXPECT_TRUE(pix::read_image(path, settings, false));
        return std::move(settings.result);
    }

    // The cache folders (bucket names) holding a copy of the source.
    std::set<std::string> cached_sizes(const std::string& source) const {
        std::set<std::string> found;
        for (const char* bucket : {"128", "256", "512", "1024", "2048", "full"}) {
            const std::string size = std::string(bucket) == "full" ? "0" : bucket;
            std::error_code unreadable;
            if (fs::exists(cache_file(std::stoi(size), source), unreadable)) found.insert(bucket);
        }
        return found;
    }
};

// The colour at (x, y) of an RGB or RGBA image.
pix::test::rgb colour_at(const pix::bitmap& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * image.bytes_per_pixel();
    return {p[0], p[1], p[2]};
}

// Whether two images of the same size show the same colours (whatever their layouts).
::testing::AssertionResult same_picture(const pix::bitmap& a, const pix::bitmap& b) {
    if (a.empty() || a.width() != b.width() || a.height() != b.height())
        return ::testing::AssertionFailure()
               << a.width() << "x" << a.height() << " against " << b.width() << "x" << b.height();
    for (int y = 0; y < a.height(); y += 7) {
        for (int x = 0; x < a.width(); x += 7) {
            if (!pix::test::near(colour_at(a, x, y), colour_at(b, x, y), 0))
                return ::testing::AssertionFailure() << "differ at " << x << "," << y;
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether the image shows the quadrants of a stored w x h photo turned for the orientation:
// the centre of each stored quadrant is found where the turn puts it.
::testing::AssertionResult shows_quadrants(const pix::bitmap& image, unsigned orientation, int w,
                                           int h) {
    for (int q = 0; q < 4; ++q) {
        const int sx = (q % 2) * w / 2 + w / 4;
        const int sy = (q / 2) * h / 2 + h / 4;
        auto [tx, ty] = pix::test::oriented_position(orientation, sx, sy, w, h);
        const bool turned = orientation >= 5 && orientation <= 8;
        const int tw = turned ? h : w;
        const int th = turned ? w : h;
        const int x = tx * image.width() / tw;
        const int y = ty * image.height() / th;
        if (!pix::test::near(colour_at(image, x, y), quadrant_colours[q]))
            return ::testing::AssertionFailure() << "quadrant " << q << " not at " << x << "," << y;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ImportJob, AMissingFileGivesTheGeneralPlaceholder) {
    for (int size : {512, 128, 0}) {
        const auto request = import(dir / "gone/IMG_0001.JPG", 1, size);
        const pix::bitmap expected =
            read_as_placeholder(placeholder(unknown_placeholder_name), size);
        ASSERT_FALSE(request->image.empty()) << size;
        EXPECT_EQ(request->image.width(), expected.width()) << size;
        EXPECT_EQ(request->image.height(), expected.height()) << size;
        EXPECT_EQ(request->image.type(), pix::pixel_rgb8);
        EXPECT_EQ(request->rating.value(), -2);
    }
}

TEST_F(ImportJob, MoviesAndSoundsShowTheirPictures) {
    const std::string preview = write("Movies/clip.THM", quadrant_jpeg(160, 120));
    const std::string movie = dir.file("Movies/clip.MOV", "not a picture");
    const std::string lone = dir.file("Movies/lone.mov", "not a picture");
    const std::string sound = dir.file("Sounds/take.wav", "RIFF");
    const std::string broken = dir.file("Photos/broken.jpg", "\xFF\xD8 not really");

    auto request = import(movie, 1, 512, 3, -3, -2);
    EXPECT_TRUE(shows_quadrants(request->image, 1, 160, 120));
    EXPECT_NE(request->rating.value(), -2);

    const struct {
        std::string path;
        std::string_view shown;
    } cases[] = {{lone, video_placeholder_name},
                 {sound, audio_placeholder_name},
                 {broken, unknown_placeholder_name}};
    for (const auto& c : cases) {
        request = import(c.path, 1, 256);
        const pix::bitmap expected = read_as_placeholder(placeholder(c.shown), 256);
        EXPECT_TRUE(same_picture(request->image, expected)) << c.path;
        EXPECT_EQ(request->rating.value(), -2) << c.path;
    }
}

TEST_F(ImportJob, ACacheHitDecodesTheCopyNotTheSource) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(800, 600, 6));
    const std::string copy = cache_file(512, photo);
    fs::create_directories(fs::path(copy).parent_path());
    // The copy shows other pixels than the source, so the delivery tells which was read.
    const pix::test::bytes grey = pix::test::encode(pix::test::solid(40, 30, {90, 90, 90}));
    const std::optional<source_identity> source = read_source_identity(photo);
    ASSERT_TRUE(source);
    write("copy.jpg", stamp_cache_copy(grey, *source));
    fs::rename(dir / "copy.jpg", copy);

    auto request = import(photo, 1, 300);
    ASSERT_FALSE(request->image.empty());
    EXPECT_EQ(request->image.width(), 30);  // the copy, turned for the source's orientation 6
    EXPECT_EQ(request->image.height(), 40);
    EXPECT_TRUE(pix::test::near(colour_at(request->image, 10, 10), {90, 90, 90}));

    // A copy that does not decode: the source is read instead.
    write("copy.jpg", stamp_cache_copy(pix::test::bytes{0xFF, 0xD8, 0xFF}, *source));
    fs::rename(dir / "copy.jpg", copy);
    ASSERT_TRUE(cache_copy_serves(copy, source));
    request = import(photo, 1, 300);
    EXPECT_TRUE(shows_quadrants(request->image, 6, 800, 600));
}

TEST_F(ImportJob, ASlowReadWritesTheCacheSizesBelowTheImage) {
    set_cache_time_threshold(0.0f);
    const struct {
        int width, height, size;
        std::set<std::string> written;
    } cases[] = {
        {2400, 2100, 0, {"128", "256", "512", "1024", "2048"}},
        {1500, 1000, 0, {"128", "256", "512"}},
        {2100, 2048, 0, {"128", "256", "512", "1024"}},  // never a copy at the image's height
        {1200, 1100, 512, {"128", "256", "512"}},        // the read at 512 decodes 600 x 550
        {1200, 900, 512, {"128", "256"}},                // and this one 600 x 450
        {600, 450, 128, {}},                             // and this one 150 x 113: below every size
    };
    for (const auto& c : cases) {
        const std::string photo =
            write("p/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg",
                  quadrant_jpeg(c.width, c.height));
        set_modified(photo, 1'500'000'000);
        const auto request = import(photo, 1, c.size);
        ASSERT_FALSE(request->image.empty());
        EXPECT_EQ(cached_sizes(photo), c.written) << c.width << "x" << c.height;
        for (const std::string& bucket : c.written) {
            const int size = std::stoi(bucket);
            pix::image_info info;
            ASSERT_TRUE(pix::read_image_info(cache_file(size, photo), info)) << bucket;
            EXPECT_EQ(info.height, size);
            EXPECT_NEAR(info.width, c.width * size / c.height, 1);
            EXPECT_EQ(file_modification_time(cache_file(size, photo))->tv_sec, 1'500'000'000);
            for (const std::string& name :
                 names_in(fs::path(cache_file(size, photo)).parent_path()))
                EXPECT_NE(name.front(), '.') << "a temporary file left: " << name;
        }
    }
}

TEST_F(ImportJob, AQuickReadWritesNoCopy) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(1500, 1000));
    const auto request = import(photo, 1, 0);
    ASSERT_FALSE(request->image.empty());
    EXPECT_TRUE(cached_sizes(photo).empty());
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(ImportJob, CopiesThatCannotBeWrittenAreSkipped) {
    set_cache_time_threshold(0.0f);
    // Deep folders whose flattened name is longer than a file name may be.
    std::string deep = "p";
    for (int i = 0; i < 30; ++i) deep += "/folder-" + std::to_string(i);
    const std::string photo = write(deep + "/photo.jpg", quadrant_jpeg(1200, 900));
    recording_log log;
    const auto request = import(photo, 1, 0);
    EXPECT_TRUE(shows_quadrants(request->image, 1, 1200, 900));
    EXPECT_TRUE(cached_sizes(photo).empty());
    EXPECT_TRUE(log.contains("can't open " + cache_file(512, photo)));
}

TEST_F(ImportJob, CopiesKeepTheStoredOrientationAndAreTurnedWhenRead) {
    set_cache_time_threshold(0.0f);
    for (std::uint16_t orientation : {6, 8}) {
        const std::string photo = write("p/turned" + std::to_string(orientation) + ".jpg",
                                        quadrant_jpeg(1200, 900, orientation));
        auto request = import(photo, 1, 0);
        ASSERT_EQ(request->image.width(), 900);
        ASSERT_EQ(request->image.height(), 1200);
        EXPECT_TRUE(shows_quadrants(request->image, orientation, 1200, 900));

        // The copies hold the photo as stored: wider than high, quadrants in place.
        pix::read_image_options settings;
        settings.size = 0;
        ASSERT_TRUE(pix::read_jpeg(cache_file(256, photo), settings));
        EXPECT_EQ(settings.result.width(), 341);
        EXPECT_EQ(settings.result.height(), 256);
        EXPECT_TRUE(shows_quadrants(settings.result, 1, 1200, 900));

        // Read back through the cache, turned upright again.
        request = import(photo, 1, 256);
        EXPECT_EQ(request->image.width(), 256);
        EXPECT_EQ(request->image.height(), 341);
        EXPECT_TRUE(shows_quadrants(request->image, orientation, 1200, 900)) << orientation;
    }
}

TEST_F(ImportJob, ReadsRatingAndLabelWhenAsked) {
    const struct {
        std::string attributes;
        int rating, label;  // asked
        bool read_metadata;
        int out_rating, out_label;
    } cases[] = {
        {"xmp:Rating='4.9' xmp:Label='Red'", -3, 0, true, 4, 1},
        {"xmp:Rating='-1' xmp:Label='Approved'", -3, 0, true, 0, 4},
        {"xmp:Rating='7'", 0, -2, true, 5, 0},
        {"xmp:Rating='nan' xmp:Label='Purple'", -3, -2, true, 0, 6},
        {"xmp:Rating='inf'", -3, 0, true, 0, 0},
        {"xmp:Rating='1e999'", -3, 0, true, 0, 0},
        {"xmp:Rating='three'", -3, 0, true, 0, 0},
        {"xmp:Rating='2' xmp:Label='Nothing'", -3, 0, true, 2, 0},
        {"xmp:Rating='3' xmp:Label='Red'", -3, -2, false, -3, -2},  // not allowed: unchanged
        {"xmp:Rating='3' xmp:Label='Red'", 1, 4, true, 1, 4},       // not asked: unchanged
        {"", -3, -2, true, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string photo =
            write("p/rated" + std::to_string(n++) + ".jpg",
                  quadrant_jpeg(64, 48, std::nullopt,
                                c.attributes.empty() ? "" : xmp_packet(c.attributes)));
        const auto request = import(photo, 1, 128, 3, c.rating, c.label, c.read_metadata);
        EXPECT_FALSE(request->image.empty());
        EXPECT_EQ(request->rating.value(), c.out_rating) << c.attributes;
        EXPECT_EQ(request->color_label.value(), c.out_label) << c.attributes;
    }
}

TEST_F(ImportJob, DeliversTheAskedPixelLayout) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(64, 48));
    const struct {
        int asked;
        pix::pixel_type delivered;
    } cases[] = {{1, pix::pixel_rgb8}, {3, pix::pixel_rgb8}, {5, pix::pixel_rgba8}};
    for (const auto& c : cases) {
        const auto request = import(photo, 1, 128, c.asked);
        ASSERT_FALSE(request->image.empty()) << c.asked;
        EXPECT_EQ(request->image.type(), c.delivered) << c.asked;
        EXPECT_TRUE(shows_quadrants(request->image, 1, 64, 48)) << c.asked;
    }
    EXPECT_TRUE(import(photo, 1, 128, 99)->image.empty());
}

TEST_F(ImportJob, ReadsFullSizeOnlyInModeZeroWithSizeZero) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(1200, 900));
    auto request = import(photo, 0, 0);
    EXPECT_EQ(request->image.width(), 1200);
    EXPECT_EQ(request->image.height(), 900);
    for (auto [mode, size] : {std::pair{0, 512}, std::pair{2, 0}, std::pair{-1, 128}}) {
        request = import(photo, mode, size);
        EXPECT_TRUE(request->image.empty()) << mode << " " << size;
    }
}

TEST_F(ImportJob, ASourceReplacedInPlaceIsNotShownFromTheOldCopies) {
    set_cache_time_threshold(0.0f);
    const std::string photo = dir / "DCIM/IMG_0001.JPG";
    write("DCIM/IMG_0001.JPG", pix::test::encode(pix::test::solid(1200, 900, {255, 0, 0})));
    set_modified(photo, 1'500'000'000);
    auto request = import(photo, 1, 0);
    ASSERT_EQ(cached_sizes(photo), (std::set<std::string>{"128", "256", "512"}));
    request = import(photo, 1, 512);
    EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), {255, 0, 0}));

    // The next card's IMG_0001, copied over the old one.
    write("next.jpg", pix::test::encode(pix::test::solid(1200, 900, {0, 0, 255})));
    set_modified(dir / "next.jpg", 1'500'000'100);
    fs::rename(dir / "next.jpg", photo);
    for (int size : {512, 256, 128}) {
        request = import(photo, 1, size);
        EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), {0, 0, 255})) << size;
    }
    pix::image_info info;
    set_cache_time_threshold(1000.0f);
    ASSERT_TRUE(pix::read_image_info(cache_file(512, photo), info));
    request = import(photo, 1, 512);
    EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), {0, 0, 255}));
}

TEST_F(ImportJob, ANextPhotoWithTheSameNameTwoSecondTimeAndSizeIsShownAsItself) {
    set_cache_time_threshold(0.0f);
    const std::string photo = dir / "DCIM/IMG_0002.JPG";
    pix::test::bytes red = pix::test::encode(pix::test::solid(1200, 900, {255, 0, 0}));
    pix::test::bytes blue = pix::test::encode(pix::test::solid(1200, 900, {0, 0, 255}));
    // The same size: the shorter file padded after its end marker, which readers ignore.
    const std::size_t longest = std::max(red.size(), blue.size());
    red.resize(longest, 0);
    blue.resize(longest, 0);
    // A FAT card's time: whole even seconds, the same for both photos.
    write("DCIM/IMG_0002.JPG", red);
    set_modified(photo, 1'500'000'000);
    auto request = import(photo, 1, 0);
    ASSERT_EQ(cached_sizes(photo), (std::set<std::string>{"128", "256", "512"}));
    for (int size : {512, 256, 128}) {
        request = import(photo, 1, size);
        EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), {255, 0, 0})) << size;
    }

    struct replacement {
        const char* how;
        bool in_place;
        const pix::test::bytes* bytes;
    };
    for (const replacement& r :
         {replacement{"renamed over", false, &blue}, replacement{"written in place", true, &red},
          replacement{"renamed over again", false, &blue}}) {
        SCOPED_TRACE(r.how);
        if (r.in_place) {
            write("DCIM/IMG_0002.JPG", *r.bytes);
            set_modified(photo, 1'500'000'000);
        } else {
            write("next.jpg", *r.bytes);
            set_modified(dir / "next.jpg", 1'500'000'000);
            fs::rename(dir / "next.jpg", photo);
        }
        ASSERT_EQ(fs::file_size(photo), longest);
        const pix::test::rgb expected =
            r.bytes == &red ? pix::test::rgb{255, 0, 0} : pix::test::rgb{0, 0, 255};
        for (int size : {512, 256, 128}) {
            request = import(photo, 1, size);
            EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), expected)) << size;
        }
    }
}

TEST_F(ImportJob, AnFtpSourceIsFetchedIntoTheCacheFirst) {
    set_cache_time_threshold(0.0f);
    ftp_server server;
    ASSERT_NE(server.port(), 0);
    fs::create_directories(server.disk("photos"));
    const pix::test::bytes jpeg = quadrant_jpeg(1200, 900, 6);
    server.put("photos/a.jpg", std::string(jpeg.begin(), jpeg.end()));
    const std::string url = "ftp://" + server.server() + "/photos/a.jpg";
    const auto import_ftp = [&](int size, const std::string& password) {
        std::unique_ptr<read_options> request = new_read_options();
        request->synchronous.set(true);
        request->size = size;
        request->pixel_type = 3;
        import_image_job::submit(open_option(url, server.user(), password), request.get());
        return request;
    };

    auto request = import_ftp(0, server.password());
    EXPECT_EQ(request->image.width(), 900);
    EXPECT_TRUE(shows_quadrants(request->image, 6, 1200, 900));
    const std::string remote_path = server.server() + "/photos/a.jpg";
    const std::string fetched = root + "/" + remote_cache_name(server.user(), remote_path);
    EXPECT_TRUE(read_text(fetched) == std::string(jpeg.begin(), jpeg.end()));
    std::set<std::string> cached;
    for (int size : {128, 256, 512, 1024, 2048, 0}) {
        std::string copy;
        make_remote_cache_file_name(root, size, server.user(), remote_path, copy);
        if (fs::exists(copy)) cached.insert(cache_bucket_folder(size));
    }
    EXPECT_EQ(cached, (std::set<std::string>{"128", "256", "512"}));

    // From the cache, turned by the fetched copy's orientation.
    request = import_ftp(256, server.password());
    EXPECT_EQ(request->image.width(), 256);
    EXPECT_TRUE(shows_quadrants(request->image, 6, 1200, 900));
    pix::image_info info;
    EXPECT_TRUE(
        read_import_image_info(open_option(url, server.user(), server.password()), info, 1, 100));
    EXPECT_EQ(info.width, 900);  // a copy serves: the fetched photo as stored, upright
    EXPECT_EQ(info.height, 1200);
}

TEST_F(ImportJob, AnFtpSourceThatCannotBeFetchedShowsThePlaceholder) {
    recording_log log;  // the refused login goes to the log
    ftp_server server;
    ASSERT_NE(server.port(), 0);
    server.put("a.jpg", "bytes");
    std::unique_ptr<read_options> request = new_read_options();
    request->synchronous.set(true);
    import_image_job::submit(
        open_option("ftp://" + server.server() + "/a.jpg", server.user(), "wrong"), request.get());
    EXPECT_TRUE(same_picture(request->image,
                             read_as_placeholder(placeholder(unknown_placeholder_name), 512)));
    EXPECT_EQ(request->rating.value(), -2);
    EXPECT_TRUE(!fs::exists(root) || names_in(root).empty());
}

// A movie or a sound on an FTP server shows its placeholder without being fetched: a film of
// some gigabytes would otherwise be read whole to show a picture that does not depend on it.
TEST_F(ImportJob, AnFtpMovieOrSoundIsNotFetched) {
    ftp_server server;
    ASSERT_NE(server.port(), 0);
    server.put("clip.MOV", "not a picture");
    server.put("clip.THM", "a preview the server holds is not fetched either");
    server.put("take.wav", "RIFF");
    const struct {
        std::string name;
        std::string_view shown;
    } cases[] = {{"clip.MOV", video_placeholder_name}, {"take.wav", audio_placeholder_name}};
    for (const auto& c : cases) {
        const open_option source("ftp://" + server.server() + "/" + c.name, server.user(),
                                 server.password());
        std::unique_ptr<read_options> request = new_read_options();
        request->synchronous.set(true);
        request->size = 256;
        import_image_job::submit(source, request.get());
        EXPECT_TRUE(same_picture(request->image, read_as_placeholder(placeholder(c.shown), 256)))
            << c.name;
        EXPECT_EQ(request->rating.value(), -2) << c.name;
        pix::image_info info;
        EXPECT_TRUE(read_import_image_info(source, info, 1, 100)) << c.name;
        EXPECT_EQ(info.width, 100) << c.name;
        EXPECT_FALSE(exists_no_follow(root + "/" + server.server() + "_" + c.name)) << c.name;
    }
}

// A photo read from an FTP server, at a size, as `user` with `password`.
std::unique_ptr<read_options> import_remote(const std::string& url, const std::string& user,
                                            const std::string& password, int size) {
    std::unique_ptr<read_options> request = new_read_options();
    request->synchronous.set(true);
    request->size = size;
    request->pixel_type = 3;
    EXPECT_EQ(import_image_job::submit(open_option(url, user, password), request.get()), 0);
    return request;
}

// A photo replaced on the server (another size and time) is shown new, from every size; a
// wrong password or a server that is gone shows no copy of either, only the placeholder.
TEST_F(ImportJob, AnFtpPhotoReplacedOnTheServerIsShownNewAndNothingStaleWithoutTheServer) {
    set_cache_time_threshold(0.0f);
    std::optional<ftp_server> server(std::in_place);
    ASSERT_NE(server->port(), 0);
    fs::create_directories(server->disk("photos"));
    const std::string url = "ftp://" + server->server() + "/photos/a.jpg";
    const auto put = [&](pix::test::rgb colour, int width, std::time_t modified) {
        const pix::test::bytes jpeg = pix::test::encode(pix::test::solid(width, 900, colour));
        server->put("photos/a.jpg", std::string(jpeg.begin(), jpeg.end()));
        set_modified(server->disk("photos/a.jpg"), modified);
    };
    const auto shown = [&](const std::string& password, int size) {
        return colour_at(import_remote(url, server->user(), password, size)->image, 5, 5);
    };
    put({255, 0, 0}, 1200, 1'500'000'000);
    EXPECT_TRUE(pix::test::near(shown(server->password(), 0), {255, 0, 0}));
    for (int size : {512, 256, 128})
        EXPECT_TRUE(pix::test::near(shown(server->password(), size), {255, 0, 0})) << size;

    put({0, 0, 255}, 1300, 1'500'000'100);
    for (int size : {512, 256, 128, 0})
        EXPECT_TRUE(pix::test::near(shown(server->password(), size), {0, 0, 255})) << size;

    const pix::bitmap unknown = read_as_placeholder(placeholder(unknown_placeholder_name), 256);
    recording_log log;  // the failed logins and connections go to the log
    auto request = import_remote(url, server->user(), "wrong", 256);
    EXPECT_TRUE(same_picture(request->image, unknown)) << "wrong password";
    EXPECT_EQ(request->rating.value(), -2);
    pix::image_info info;
    EXPECT_TRUE(read_import_image_info(open_option(url, server->user(), "wrong"), info, 1, 100));
    EXPECT_EQ(info.width, 100);  // the placeholder's, fitted
    const std::string password = server->password();
    server.reset();
    request = import_remote(url, "alice", password, 256);
    EXPECT_TRUE(same_picture(request->image, unknown)) << "server gone";
}

// A server that gives no size or time (no SIZE, no MDTM) cannot vouch for a copy: the photo is
// fetched and shown each time, and no resized copy is kept for it.
TEST_F(ImportJob, AnFtpPhotoWithoutSizeOrTimeIsFetchedEachTimeAndNotCached) {
    set_cache_time_threshold(0.0f);
    const std::string photo =
        write("server/a.jpg", pix::test::encode(pix::test::solid(1200, 900, {255, 0, 0})));
    hostile_server server("ftp_file_only", 0, photo);
    ASSERT_NE(server.port(), 0);
    const std::string url = "ftp://" + server.server() + "/photos/a.jpg";
    for (int size : {0, 256, 256}) {
        const auto request = import_remote(url, "alice", "s3cret", size);
        EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), {255, 0, 0})) << size;
    }
    for (int size : {128, 256, 512}) {
        std::string copy;
        make_remote_cache_file_name(root, size, "alice", server.server() + "/photos/a.jpg", copy);
        EXPECT_FALSE(fs::exists(copy)) << size;
    }
}

// The cache tells sources apart by login and by path: bob's photo of the same path is not
// alice's, and /x_y/z.jpg is not /x/y/z.jpg, also once their copies are written.
TEST_F(ImportJob, TwoLoginsAndLookalikePathsNeverShareACopy) {
    set_cache_time_threshold(0.0f);
    ftp_server server({{"alice", "s3cret"}, {"bob", "b0b"}});
    ASSERT_NE(server.port(), 0);
    const auto put = [&](const std::string& relative, pix::test::rgb colour) {
        fs::create_directories(fs::path(server.disk(relative)).parent_path());
        const pix::test::bytes jpeg = pix::test::encode(pix::test::solid(1200, 900, colour));
        server.put(relative, std::string(jpeg.begin(), jpeg.end()));
        set_modified(server.disk(relative), 1'500'000'000);
    };
    put("alice/DCIM/IMG_0001.JPG", {255, 0, 0});
    put("bob/DCIM/IMG_0001.JPG", {0, 0, 255});
    put("alice/x_y/z.jpg", {0, 255, 0});
    put("alice/x/y/z.jpg", {255, 255, 0});
    const struct {
        std::string user, password, path;
        pix::test::rgb colour;
    } cases[] = {
        {"alice", "s3cret", "/DCIM/IMG_0001.JPG", {255, 0, 0}},
        {"bob", "b0b", "/DCIM/IMG_0001.JPG", {0, 0, 255}},
        {"alice", "s3cret", "/x_y/z.jpg", {0, 255, 0}},
        {"alice", "s3cret", "/x/y/z.jpg", {255, 255, 0}},
    };
    // Each read whole (its copies written), then each at a size its copies serve.
    for (int size : {0, 256, 128}) {
        for (const auto& c : cases) {
            const auto request =
                import_remote("ftp://" + server.server() + c.path, c.user, c.password, size);
            EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), c.colour))
                << c.user << " " << c.path << " at " << size;
        }
    }
}

// Deep folders of a real server, with escaped characters and CJK names, give names in the
// cache far longer than a file name may be; each photo is still fetched, shown and served from
// its copies, apart from its neighbours and from another login's photo at the same path.
TEST_F(ImportJob, AnFtpPhotoUnderALongPathIsShownAndKeptApart) {
    set_cache_time_threshold(0.0f);
    ftp_server server({{"alice", "s3cret"}, {"bob", "b0b"}});
    ASSERT_NE(server.port(), 0);
    const std::string letters = std::string(120, 'a') + "/" + std::string(120, 'b');
    std::string escaped;  // each of "_%#@:?" costs three bytes in a cache name
    for (int i = 0; i < 20; ++i) escaped += "_%#@:?";
    std::string cjk;  // three bytes each
    for (int i = 0; i < 40; ++i) cjk += "\xe5\x86\x99\xe7\x9c\x9f";
    const std::string deep_cjk = "/" + cjk + "/" + cjk.substr(0, 120);
    const struct {
        std::string user, password, path;
        pix::test::rgb colour;
    } cases[] = {
        {"alice", "s3cret", "/" + letters + "/IMG_0001.JPG", {255, 0, 0}},
        {"alice", "s3cret", "/" + letters + "/IMG_0002.JPG", {0, 255, 0}},
        {"bob", "b0b", "/" + letters + "/IMG_0001.JPG", {0, 0, 255}},
        {"alice", "s3cret", "/" + escaped + "/IMG_0001.JPG", {255, 255, 0}},
        {"alice", "s3cret", deep_cjk + "/IMG_0001.JPG", {0, 255, 255}},
        {"alice", "s3cret", deep_cjk + "/IMG_0001.JPG.jpg", {255, 0, 255}},
    };
    for (const auto& c : cases) {
        const std::string relative = c.user + c.path;
        fs::create_directories(fs::path(server.disk(relative)).parent_path());
        const pix::test::bytes jpeg = pix::test::encode(pix::test::solid(1200, 900, c.colour));
        server.put(relative, std::string(jpeg.begin(), jpeg.end()));
        set_modified(server.disk(relative), 1'500'000'000);
        const std::size_t name = remote_cache_name(c.user, server.server() + c.path).size();
        EXPECT_GE(name, 260u) << c.path;
        EXPECT_LE(name, 430u) << c.path;
    }
    // Each read whole (fetched, its copies written), then at sizes its copies serve.
    for (int size : {0, 256, 128}) {
        for (const auto& c : cases) {
            const std::string url = "ftp://" + server.server() + c.path;
            const auto request = import_remote(url, c.user, c.password, size);
            EXPECT_TRUE(pix::test::near(colour_at(request->image, 5, 5), c.colour))
                << c.user << " " << c.path << " at " << size;
            EXPECT_NE(request->rating.value(), -2);
            std::error_code unreadable;  // a name past the volume's limit is unreadable
            EXPECT_TRUE(
                fs::exists(fetched_copy_path(open_option(url, c.user, ""), root), unreadable));
            std::string copy;
            make_remote_cache_file_name(root, 256, c.user, server.server() + c.path, copy);
            EXPECT_TRUE(fs::exists(copy, unreadable)) << c.path;
        }
    }
}

// A stamped copy cut short (as a crash after its rename could leave it) decodes with only a
// warning; it is not served but read again from the source and written whole.
TEST_F(ImportJob, ACutShortCacheCopyIsRebuilt) {
    set_cache_time_threshold(0.0f);
    const std::string photo = dir / "DCIM/IMG_0003.JPG";
    write("DCIM/IMG_0003.JPG", pix::test::encode(pix::test::solid(1200, 900, {255, 0, 0})));
    auto request = import(photo, 1, 0);
    const std::string copy = cache_file(512, photo);
    ASSERT_TRUE(fs::exists(copy));
    const std::uintmax_t whole = fs::file_size(copy);
    fs::resize_file(copy, whole / 2);
    request = import(photo, 1, 512);
    ASSERT_FALSE(request->image.empty());
    EXPECT_TRUE(pix::test::near(
        colour_at(request->image, 5, request->image.height() - 5), {255, 0, 0}));
    // A read of the whole photo writes it again, whole, and it serves.
    request = import(photo, 1, 0);
    EXPECT_EQ(fs::file_size(copy), whole);
    set_cache_time_threshold(1000.0f);
    request = import(photo, 1, 512);
    EXPECT_TRUE(pix::test::near(
        colour_at(request->image, 5, request->image.height() - 5), {255, 0, 0}));
}

}  // namespace
}  // namespace osb::test
