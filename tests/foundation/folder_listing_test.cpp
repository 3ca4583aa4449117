// Folder listings: a listing kept across calls answers only while its folder is unchanged, and
// a run's listing holds for the whole run.
#include "foundation/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file_sidecars.h"
#include "foundation/volume_calls.h"
#include "tests/foundation/fake_time.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/volume_fakes.h"

namespace osb {
namespace {

using test::temp_folder;

void make_file(const std::string& path) {
    std::ofstream(path) << "x";
}

std::vector<std::string> sidecars(const std::shared_ptr<const folder_listing>& listing,
                                  const std::string& photo) {
    return listing ? listing->sidecar_names(photo, {".xmp"}) : std::vector<std::string>{};
}

// A clock well past every stamp the test folder gets, so that each listing is kept.
test::fake_time far_ahead() {
    test::fake_time clock;
    clock.set(static_cast<double>(::time(nullptr)) + 86400.0);
    return clock;
}

struct stat stat_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Waits until the clock the kernel stamps changes with has passed the folder's change time, so
// that the next change gets a later stamp (within one tick of that clock).
void wait_for_a_new_stamp(const std::string& folder) {
    const timespec last = stat_of(folder).st_ctim;
    timespec now{};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !later(now, last))
        ::sched_yield();
}

TEST(KeptListings, AKeptListingIsReadAnewOnceItsFolderChanges) {
    struct row {
        const char* change;
        std::function<void(const std::string& folder)> make;
        std::vector<std::string> expected;  // names under the folder, after the change
    };
    const std::vector<row> rows = {
        {"a sidecar added", [](const std::string& f) { make_file(f + "/r1.Xmp"); }, {"r1.Xmp"}},
        {"a sidecar renamed",
         [](const std::string& f) {
             make_file(f + "/r1.tmp");
             std::filesystem::rename(f + "/r1.tmp", f + "/r1.XMP");
         },
         {"r1.XMP"}},
        {"the folder made anew",
         [](const std::string& f) {
             std::filesystem::remove_all(f);
             std::filesystem::create_directory(f);
             make_file(f + "/r1.xmp");
         },
         {"r1.xmp"}},
        {"the folder's times set back",
         [](const std::string& f) {
             struct stat before;
             ASSERT_EQ(::stat(f.c_str(), &before), 0);
             make_file(f + "/r1.xMP");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
         },
         {"r1.xMP"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.change);
        temp_folder dir;
        const std::string folder = dir / "card";
        std::filesystem::create_directory(folder);
        make_file(folder + "/r1.NEF");
        const test::fake_time clock = far_ahead();
        kept_listings listings(clock);
        const std::string photo = folder + "/r1.NEF";
        EXPECT_TRUE(sidecars(listings.of(folder), photo).empty());
        // Kept: asked again, the same listing answers.
        EXPECT_EQ(listings.of(folder), listings.of(folder));
        wait_for_a_new_stamp(folder);
        r.make(folder);
        std::vector<std::string> expected;
        for (const std::string& name : r.expected) expected.push_back(folder + "/" + name);
        EXPECT_EQ(sidecars(listings.of(folder), photo), expected);
    }
}

// A folder is kept only when its last change lies two seconds or more before the read.
TEST(KeptListings, AFolderThatJustChangedIsReadAgain) {
    temp_folder dir;
    make_file(dir / "r1.NEF");
    const long changed = static_cast<long>(stat_of(dir.path()).st_ctim.tv_sec);
    struct row {
        long seconds_after;
        bool kept;
    };
    for (const row& r : {row{0, false}, row{1, false}, row{3, true}}) {
        SCOPED_TRACE(r.seconds_after);
        test::fake_time clock;
        clock.set(static_cast<double>(changed + r.seconds_after));
        kept_listings listings(clock);
        const auto first = listings.of(dir.path());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(listings.of(dir.path()) == first, r.kept);
    }
    kept_listings listings;
    EXPECT_EQ(listings.of(dir / "missing"), nullptr);
}

TEST(RunListings, ARunSeesItsFolderAsFirstRead) {
    temp_folder dir;
    make_file(dir / "r1.NEF");
    make_file(dir / "r1.XMP");
    run_listings run;
    const std::string photo = dir / "r1.NEF";
    EXPECT_EQ(run.of(sidecar_folder(photo)).sidecar_names(photo, {".xmp"}),
              std::vector<std::string>{dir / "r1.XMP"});
    make_file(dir / "r1.xmp");
    EXPECT_EQ(run.of(sidecar_folder(photo)).sidecar_names(photo, {".xmp"}),
              std::vector<std::string>{dir / "r1.XMP"});
    EXPECT_FALSE(run.of(dir / "missing").read());
}

// Which names are a photo's sidecars, and in which order: the extension in any case; the stem in
// any case only where the volume ignores case; within one extension the name the metadata
// reader reads first.
TEST(FolderListing, SidecarsByStemAndExtensionAsTheVolumeComparesNames) {
    struct row {
        const char* name;
        bool ignores_case;
        std::vector<std::string> files;  // beside the photo IMG_0001.JPG
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"a lower-case stem on a volume that ignores case",
         true,
         {"img_0001.xmp"},
         {"img_0001.xmp"}},
        {"a mixed-case stem and extension there",
         true,
         {"Img_0001.THM", "iMG_0001.Xmp"},
         {"Img_0001.THM", "iMG_0001.Xmp"}},
        {"a lower-case stem where case counts", false, {"img_0001.xmp"}, {}},
        {"the reader's name first of two",
         false,
         {"IMG_0001.XMP", "IMG_0001.xmp"},
         {"IMG_0001.xmp", "IMG_0001.XMP"}},
        {"else by name",
         false,
         {"IMG_0001.xMP", "IMG_0001.Xmp", "IMG_0001.XMP"},
         {"IMG_0001.XMP", "IMG_0001.Xmp", "IMG_0001.xMP"}},
        {"the list's order before the reader's",
         false,
         {"IMG_0001.xmp", "IMG_0001.thm"},
         {"IMG_0001.thm", "IMG_0001.xmp"}},
        {"no other stem", true, {"img_00011.xmp", "img_000.xmp", "IMG_0001.JPG.xmp"}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        volume_calls calls;
        if (r.ignores_case) test::ignore_case_below(calls, dir.path());
        const scoped_volume_calls volume(calls);
        make_file(dir / "IMG_0001.JPG");
        for (const std::string& name : r.files) make_file(dir / name);
        std::vector<std::string> expected;
        for (const std::string& name : r.expected) expected.push_back(dir / name);
        const std::string photo = dir / "IMG_0001.JPG";
        EXPECT_EQ(folder_listing(dir.path()).sidecar_names(photo, {".THM", ".xmp"}), expected);
        EXPECT_EQ(find_sidecars(photo, {".THM", ".xmp"}), expected);
    }
}

// Whether a folder's volume ignores case is told by a lookup that finds a name under a
// spelling the listing does not hold, whatever inode numbers the driver gives the spellings;
// the stem is then matched as the volume folds it, beyond ASCII.
TEST(FolderListing, AVolumeIgnoresCaseWhenALookupFindsASpellingTheListingLacks) {
    struct row {
        const char* name;
        bool case_blind;                 // the folder is on the faked card
        std::vector<std::string> files;  // beside the photo
        const char* photo;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"a lower-case stem on a card", true, {"img_0001.xmp"}, "IMG_0001.JPG", {"img_0001.xmp"}},
        {"names without letters first",
         true,
         {"0001", "0002.7", "img_0001.xmp"},
         "IMG_0001.JPG",
         {"img_0001.xmp"}},
        {"a stem beyond ASCII on a card",
         true,
         {"\xC3\xA9t\xC3\xA9_1.xmp"},
         "\xC3\x89T\xC3\x89_1.JPG",
         {"\xC3\xA9t\xC3\xA9_1.xmp"}},
        {"a stem beyond ASCII where case counts",
         false,
         {"\xC3\xA9t\xC3\xA9_1.xmp"},
         "\xC3\x89T\xC3\x89_1.JPG",
         {}},
        {"both spellings held where case counts",
         false,
         {"img_0001.jpg", "img_0001.xmp"},
         "IMG_0001.JPG",
         {}},
    };
    for (const test::spellings numbering :
         {test::spellings::own_inodes, test::spellings::one_inode})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + ", " + test::spellings_name(numbering));
            temp_folder dir;
            volume_calls calls;
            if (r.case_blind) test::ignore_case_below(calls, dir.path(), numbering);
            const scoped_volume_calls volume(calls);
            make_file(dir / r.photo);
            for (const std::string& name : r.files) make_file(dir / name);
            std::vector<std::string> expected;
            for (const std::string& name : r.expected) expected.push_back(dir / name);
            const folder_listing listing(dir.path());
            EXPECT_EQ(listing.ignores_case(), r.case_blind);
            EXPECT_EQ(listing.sidecar_names(dir / r.photo, {".THM", ".xmp"}), expected);
            EXPECT_EQ(find_sidecars(dir / r.photo, {".xmp"}), expected);
        }
}

// A probe that cannot tell (its name went between the read and the look) is made again with
// another name of the folder.
TEST(FolderListing, AProbeWhoseNameWentIsMadeAgainWithAnother) {
    for (const bool case_blind : {false, true}) {
        SCOPED_TRACE(case_blind ? "a card" : "a disk where case counts");
        temp_folder dir;
        static std::string gone;
        gone = dir / "A_FIRST.JPG";
        make_file(gone);
        make_file(dir / "IMG_0001.JPG");
        make_file(dir / "img_0001.xmp");
        volume_calls calls;
        if (case_blind) test::ignore_case_below(calls, dir.path());
        static std::function<int(const char*, struct stat*)> then;
        then = calls.lookup;
        if (!then) then = [](const char* path, struct stat* out) { return ::lstat(path, out); };
        // The first name is removed by another program as soon as anything is looked up.
        calls.lookup = [](const char* path, struct stat* out) {
            if (!gone.empty()) {
                ::unlink(gone.c_str());
                gone.clear();
            }
            return then(path, out);
        };
        const scoped_volume_calls volume(calls);
        const folder_listing listing(dir.path());
        EXPECT_EQ(listing.ignores_case(), case_blind);
        EXPECT_EQ(listing.sidecar_names(dir / "IMG_0001.JPG", {".xmp"}).size(),
                  case_blind ? 1u : 0u);
    }
}

}  // namespace
}  // namespace osb
