// Which names a volume that ignores case takes for one, on the real FUSE mounts people use: a
// sidecar whose stem is spelled otherwise than its photo's pairs with it only where the volume
// finds the one under the other's spelling, and a folder's probe judges such a volume right
// whatever letter its first name begins with.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_sidecars.h"
#include "foundation/folder_listing.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/fuse_card.h"
#include "tests/foundation/volume_name_pairs.h"

namespace osb {
namespace {

void make_file(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(VolumeNames, ASidecarPairsOnlyWhereTheVolumeTakesTheNamesForOne) {
    int skipped = 0;
    for (const test::fuse_volume kind : test::case_blind_volumes) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            std::printf("%s: %s\n", test::fuse_volume_name(kind), card.reason().c_str());
            continue;
        }
        int folder = 0;
        for (const test::volume_name_pair& p : test::volume_name_pairs) {
            SCOPED_TRACE(p.name);
            // Each pair alone in a folder, so that its first name is the one the probe tries.
            const std::string dir = join_path(card.path(), "f" + std::to_string(++folder));
            ASSERT_TRUE(std::filesystem::create_directory(dir));
            const std::string photo = join_path(dir, std::string(p.stem) + ".CR2");
            make_file(photo);
            make_file(join_path(dir, std::string(p.other) + ".xmp"));
            const bool pairs = p.one_on(kind);
            const folder_listing listing(dir);
            EXPECT_TRUE(listing.ignores_case());
            EXPECT_EQ(listing.sidecar_names(photo, {".THM", ".xmp"}).size(), pairs ? 1u : 0u);
            EXPECT_EQ(find_sidecars(photo, {".xmp"}).size(), pairs ? 1u : 0u);
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

// Of two names that fold alike beside a photo, the one apart from the photo's spelling in ASCII
// case alone is its sidecar; the sign that folds as well stays another file's. A photo asked
// for in another case than the volume lists it is no other photo of its own stem.
TEST(VolumeNames, OfTwoNamesThatFoldAlikeTheVolumesOwnIsTheSidecar) {
    int skipped = 0;
    for (const test::fuse_volume kind : test::case_blind_volumes) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        make_file(join_path(card.path(), "k_3.CR2"));
        make_file(join_path(card.path(), "K_3.xmp"));
        make_file(join_path(card.path(), "\xE2\x84\xAA_3.xmp"));
        const folder_listing listing(card.path());
        ASSERT_TRUE(listing.ignores_case());
        const std::vector<std::string> found =
            listing.sidecar_names(join_path(card.path(), "k_3.CR2"), {".xmp"});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(same_ignoring_ascii_case(last_component(found.front()), "K_3.xmp"));
        // The photo itself, asked for in capitals, under any listing's spelling.
        EXPECT_EQ(listing.sidecar_names(join_path(card.path(), "K_3.CR2"), {".CR2"}),
                  std::vector<std::string>{});
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

// Of the names beside a photo that a simple case mapping might take for its sidecar's, the one
// the volume takes is the sidecar, also where a sign spelled alike (the micro sign beside mu)
// is another photo's: "ⅰμ_01.CR2" pairs with "Ⅰμ_01.xmp", "ⅰµ_01.CR2" with "ⅰµ_01.xmp".
TEST(VolumeNames, TheSidecarIsTheNameTheVolumeTakesForThePhotosAmongLookalikes) {
    struct row {
        const char* name;
        std::vector<std::string> files;
        std::string photo;
        std::vector<std::string> sidecars;
    };
    const std::string roman_one = "\xE2\x85\xA0", small_roman_one = "\xE2\x85\xB0";
    const std::string mu = "\xCE\xBC", micro = "\xC2\xB5";
    const std::string circled_a = "\xE2\x92\xB6", small_circled_a = "\xE2\x93\x90";
    const row rows[] = {
        {"a Roman numeral's capital beside a micro sign's lookalike",
         {small_roman_one + mu + "_01.CR2", small_roman_one + micro + "_01.CR2",
          small_roman_one + micro + "_01.xmp", roman_one + mu + "_01.xmp"},
         small_roman_one + mu + "_01.CR2",
         {roman_one + mu + "_01.xmp"}},
        {"the micro sign's own sidecar beside it",
         {small_roman_one + mu + "_01.CR2", small_roman_one + micro + "_01.CR2",
          small_roman_one + micro + "_01.xmp", roman_one + mu + "_01.xmp"},
         small_roman_one + micro + "_01.CR2",
         {small_roman_one + micro + "_01.xmp"}},
        {"a Roman numeral's capital alone",
         {small_roman_one + "_01.CR2", roman_one + "_01.xmp"},
         small_roman_one + "_01.CR2",
         {roman_one + "_01.xmp"}},
        {"a circled capital beside the letter",
         {small_circled_a + "_01.CR2", circled_a + "_01.xmp", "a_01.xmp"},
         small_circled_a + "_01.CR2",
         {circled_a + "_01.xmp"}},
    };
    int skipped = 0;
    for (const test::fuse_volume kind : test::case_blind_volumes) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        int folder = 0;
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            const std::string dir = join_path(card.path(), "f" + std::to_string(++folder));
            ASSERT_TRUE(std::filesystem::create_directory(dir));
            // Each file holds the name it was made under (lowntfs-3g lists small letters).
            for (const std::string& name : r.files) std::ofstream(join_path(dir, name)) << name;
            const folder_listing listing(dir);
            ASSERT_TRUE(listing.ignores_case());
            std::vector<std::string> found;
            for (const std::string& path : listing.sidecar_names(join_path(dir, r.photo), {".xmp"}))
                found.push_back(test::read_text(path));
            EXPECT_EQ(found, r.sidecars);
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

}  // namespace
}  // namespace osb
