// The image-file facade: the codec chosen by the last extension whatever its
// case, the answers for formats without a codec yet, and the extension lists.
#include "imaging/image_file.h"

#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

TEST(ImageFormats, TheLastExtensionDecidesWhateverItsCase) {
    struct format_case {
        const char* path;
        image_format format;
    };
    // Only the final path component's last extension counts. "x.jpg/a.tif" and "/raw.photos/a.jpg"
    // ignore dots in folders, "/p.jpg/a" has no extension at all, and ".cr", ".jpgx" and ".x3f"
    // match nothing.
    const format_case cases[] = {
        {"/p/IMG_1.JPG", image_format::jpeg}, {"/p/IMG_1.Jpg", image_format::jpeg},
        {"/p/a.jpeg", image_format::jpeg},    {"/p/x.jpg.tif", image_format::tiff},
        {"/p/a.png.jpg", image_format::jpeg}, {"/p/x.jpg/a.tif", image_format::tiff},
        {"/p/a.PnG", image_format::png},      {"/p/a.TIFF", image_format::tiff},
        {"/p/a.Nef", image_format::raw},      {"/raw.photos/a.jpg", image_format::jpeg},
        {"/p/a.cr", image_format::none},      {"/p/a.jpgx", image_format::none},
        {"/p/a.x3f", image_format::none},     {"/p/a", image_format::none},
        {"/p.jpg/a", image_format::none},     {"", image_format::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(image_format_of(c.path), c.format);
        // The photo file value carries the same kind, decided once.
        EXPECT_EQ(name_photo_file(c.path).kind, c.format);
        // name_photo_file hands back the path unchanged, even when it is empty.
        EXPECT_EQ(name_photo_file(c.path).path, c.path);
    }
}

TEST(ImageFormats, ExtensionListsInTheListingsOrder) {
    // The list starts with "first" to show that get_image_extensions appends to it rather than
    // replacing it.
    std::vector<std::string> list{"first"};
    get_image_extensions(list);
    // The order is JPEG, then raw, then TIFF. No PNG extension is listed, and ".cr2" is the only
    // lower-case raw entry.
    const std::vector<std::string> expected{"first", ".jpg", ".JPG", ".jpeg", ".JPEG", ".DNG",
                                            ".CR2",  ".cr2", ".CRW", ".NEF",  ".RAF",  ".3FR",
                                            ".RAW",  ".MEF", ".ORF", ".PEF",  ".ARW",  ".NRW",
                                            ".RW2",  ".SRW", ".tif", ".TIF",  ".tiff", ".TIFF"};
    EXPECT_EQ(list, expected);
}

TEST(ImageFile, ReadsJpegFilesAndAnswersNothingForOtherFormats) {
    temp_folder dir;
    bytes jpeg = encode(solid(40, 30, {10, 200, 10}));
    std::string upper = dir.write("IMG_1.JpG", jpeg);
    read_image_options options;
    // Size 0 asks for full size, and the mixed-case ".JpG" name still chooses the JPEG codec.
    options.size = 0;
    ASSERT_TRUE(read_image(upper, options, false));
    EXPECT_EQ(options.result.width(), 40);

    // JPEG bytes under other formats' names: no image, and the result is released.
    for (const char* name : {"a.png", "a.tif", "a.cr2"}) {
        SCOPED_TRACE(name);
        read_image_options other;
        // The result is filled in first, so the check below shows that a failed read empties it.
        other.result = solid(2, 2, {0, 0, 0});
        EXPECT_FALSE(read_image(dir.write(name, jpeg), other, false));
        EXPECT_TRUE(other.result.empty());
        image_info info;
        EXPECT_FALSE(read_image_info(dir / name, info));
    }
    // A path no codec claims: true, the result untouched.
    read_image_options unclaimed;
    unclaimed.result = solid(2, 2, {0, 0, 0});
    // The read returns true and leaves the result alone, while the info and orientation readers
    // below return false.
    EXPECT_TRUE(read_image(dir.write("notes.txt", jpeg), unclaimed, false));
    EXPECT_EQ(unclaimed.result.width(), 2);
    image_info info;
    EXPECT_FALSE(read_image_info(dir / "notes.txt", info));
    // The orientation starts at 4, so the check below shows that a failed read leaves the caller's
    // value unchanged.
    unsigned orientation = 4;
    EXPECT_FALSE(read_image_orientation(dir / "notes.txt", orientation));
    EXPECT_EQ(orientation, 4u);
}

TEST(ImageFile, OrientationGoesThroughTheJpegCodec) {
    temp_folder dir;
    std::string path =
        dir.write("t.JPEG", with_exif(encode(solid(16, 16, {0, 0, 0})), exif_payload(false, 1)));
    ASSERT_TRUE(write_image_orientation(path, 6));
    unsigned orientation = 0;
    ASSERT_TRUE(read_image_orientation(path, orientation));
    EXPECT_EQ(orientation, 6u);
    image_info info;
    ASSERT_TRUE(read_image_info(path, info));
    EXPECT_EQ(info.orientation, 6u);
    // Orientation 0 is refused even for a JPEG.
    EXPECT_FALSE(write_image_orientation(path, 0));
    // PNG and CR2 names are refused whatever the bytes; a single byte is enough content for these
    // calls.
    EXPECT_FALSE(write_image_orientation(dir.write("p.png", bytes{1}), 6));
    EXPECT_FALSE(write_image_orientation(dir.write("r.cr2", bytes{1}), 6));
}

TEST(ImageFile, WritesJpegPngAndTiffOnly) {
    temp_folder dir;
    bitmap image = solid(12, 8, {255, 255, 0});
    for (const char* name : {"w.jpg", "w.png", "w.tif"}) EXPECT_TRUE(write_bitmap(dir / name, image)) << name;
    for (const char* name : {"w.cr2", "w.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(write_bitmap(dir / name, image));
        // A refused write leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
}

TEST(ImageFile, ReadImageRgbaDeliversOpaqueRgba) {
    temp_folder dir;
    std::string path = dir.write("c.jpg", encode(solid(40, 20, {90, 30, 200})));
    bitmap out;
    double temperature = 0;
    EXPECT_TRUE(read_image_rgba(path, out, 0, &temperature));
    ASSERT_EQ(out.type(), pixel_rgba8);
    ASSERT_EQ(out.width(), 40);
    // Each pixel has four bytes, and the fourth, alpha, must be 255 for every pixel.
    for (std::size_t i = 0; i < out.pixel_count(); ++i) ASSERT_EQ(out.pixels()[4 * i + 3], 255);
    // The temperature pointer receives 5000 for this JPEG.
    EXPECT_EQ(temperature, 5000.0);

    bitmap untouched = solid(3, 3, {1, 1, 1});
    osb::recording_log quiet;
    // A missing file still returns true and leaves the 3 x 3 bitmap as it was; the recording log
    // takes the message about the missing file.
    EXPECT_TRUE(read_image_rgba(dir / "missing.jpg", untouched, 0, nullptr));
    EXPECT_EQ(untouched.width(), 3);
}

}  // namespace
}  // namespace pix::test
