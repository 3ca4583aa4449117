// Which sidecars go with a photo that leaves its folder, on real exFAT and NTFS (ignore_case)
// mounts: a raw twin the volume takes for the photo's stem keeps the sidecar, whatever letters
// or signs beyond ASCII spell the two stems.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/path.h"
#include "metadata/photo_family.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/fuse_card.h"
#include "tests/foundation/volume_name_pairs.h"

namespace {

// Each row builds a photo, maybe a raw twin, and one sidecar in a fresh folder, then checks
// whether the sidecar is among the files that go with the photo.
TEST(PhotoFamily, ARawTwinTheVolumeTakesForTheStemKeepsTheSidecar) {
    struct row {
        const char* name;
        std::string photo;
        std::string twin;  // "" for none
        std::string sidecar;
        bool stays;  // the sidecar stays for the twin
    };
    // These are used as stems that differ only in these characters, so only the volume's own case
    // folding can make two such stems match.
    const std::string roman_one = "\xE2\x85\xA0", small_roman_one = "\xE2\x85\xB0";
    const std::string circled_a = "\xE2\x92\xB6", small_circled_a = "\xE2\x93\x90";
    const row rows[] = {
        {"ASCII capitals", "a_01.JPG", "A_01.CR2", "a_01.xmp", true},
        {"a Roman numeral's capital", small_roman_one + "_01.JPG", roman_one + "_01.CR2",
         small_roman_one + "_01.xmp", true},
        {"a circled capital", small_circled_a + "_01.JPG", circled_a + "_01.CR2",
         small_circled_a + "_01.xmp", true},
        {"no twin, the sidecar in capitals", small_roman_one + "_02.JPG", "",
         roman_one + "_02.xmp", false},
        {"the letter I is no twin of a Roman numeral", roman_one + "_03.JPG", "I_03.CR2",
         roman_one + "_03.xmp", false},
    };
    int skipped = 0;
    // A card whose reason() is not empty could not be mounted, so its volume is passed over and
    // counted; the test is marked skipped only when skipped reaches 2.
    for (const osb::test::fuse_volume kind : osb::test::case_blind_volumes) {
        SCOPED_TRACE(osb::test::fuse_volume_name(kind));
        const osb::test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        int folder = 0;
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            // Every row gets its own folder (f1, f2 and so on), so one row's files never become
            // another row's twin or sidecar.
            const std::string dir = osb::join_path(card.path(), "f" + std::to_string(++folder));
            ASSERT_TRUE(std::filesystem::create_directory(dir));
            const std::string photo = osb::join_path(dir, r.photo);
            // Each temporary ofstream closes at the end of its statement, so the files are
            // complete before sidecars_going_with looks at them.
            std::ofstream(photo) << "the photo";
            if (!r.twin.empty()) std::ofstream(osb::join_path(dir, r.twin)) << "the raw twin";
            std::ofstream(osb::join_path(dir, r.sidecar)) << "the sidecar";
            std::vector<std::string> going;
            // The returned paths are read for their contents, so the check holds whichever
            // spelling of the name the volume gives back.
            for (const std::string& path : meta::sidecars_going_with(photo, {".xmp"}))
                going.push_back(osb::test::read_text(path));
            // A twin that keeps the sidecar means nothing goes. Otherwise the one sidecar goes
            // with the photo, as it does when the sidecar is in capitals and there is no twin.
            EXPECT_EQ(going, r.stays ? std::vector<std::string>{}
                                     : std::vector<std::string>{"the sidecar"});
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

}  // namespace
