// Ingests and what they leave: a run killed between reserving a photo's name and renaming its
// copy onto it (a volume without the no-replace rename and without links) leaves nothing the
// next run counts as the photo; sidecars of any case travel once, under the names they have,
// with their photo on both roads, also onto a volume without links.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "foundation/volume_calls.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ingest_child.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::ingest_home;
using test::names_in;
using test::read_text;
using test::temp_folder;
using test::varied_bytes;

std::int64_t size_of(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The child is killed when its copy renames onto the reserved name; the next run, with the same
// policy, lands the photo under its own name and leaves no empty file anywhere.
TEST(IngestPlacement, AKilledReservationIsNeverTakenForThePhoto) {
    ASSERT_FALSE(ingest_home().path().empty());
    struct row {
        const char* name;
        bool stream;
        const char* policy;  // "" for skip
    };
    const row rows[] = {
        {"local, skip", false, ""},
        {"local, rename", false, "rename"},
        {"stream, skip", true, ""},
        {"stream, rename", true, "rename"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string photo = varied_bytes((1 << 20) + 17);
        const std::string source = dir.file("card/IMG_0001.JPG", photo);
        const std::string photos = dir.folder("photos");
        const std::string target = photos + "/IMG_0001.JPG";
        std::vector<std::string> words = {"move", "no-replace-refused", "no-links"};
        if (*r.policy != 0) words.push_back(r.policy);
        std::vector<std::string> killed = words;
        killed.push_back("killed-at-rename");

        EXPECT_EQ(test::wait_ingest_child(
                      test::start_ingest_child(source, target, r.stream, killed)),
                  -1);
        ASSERT_EQ(size_of(target), 0) << "the killed run left its reservation";
        EXPECT_TRUE(read_text(source) == photo) << "the source stays";

        EXPECT_EQ(test::wait_ingest_child(test::start_ingest_child(source, target, r.stream, words)),
                  0);
        EXPECT_TRUE(read_text(target) == photo) << "the photo landed whole";
        EXPECT_EQ(names_in(photos), (std::vector<std::string>{"IMG_0001.JPG"}));
        EXPECT_FALSE(file_exists(source)) << "the move let go of its source";
    }
}

// Upper-, mixed- and lower-case sidecars: each arrives once, under the name it has, beside the
// photo, whichever case the sidecar list names; a move takes them along.
TEST(IngestPlacement, SidecarsOfAnyCaseTravelOnceUnderTheirOwnNames) {
    recording_log quiet;
    ASSERT_FALSE(ingest_home().path().empty());
    struct road {
        const char* name;
        bool stream;
        std::uint8_t operation;
        bool no_links;
        bool list;  // after another photo of the card, in one list
    };
    const road roads[] = {
        {"local copy", false, ingest_copy, false, false},
        {"local move", false, ingest_move, false, false},
        {"stream copy", true, ingest_copy, false, false},
        {"stream move", true, ingest_move, false, false},
        {"local copy, no links", false, ingest_copy, true, false},
        {"stream move, no links", true, ingest_move, true, false},
        {"local copy, a list", false, ingest_copy, false, true},
        {"local move, a list", false, ingest_move, false, true},
    };
    const std::vector<std::vector<std::string>> sidecar_sets = {
        {".XMP"}, {".Xmp"}, {".xmp"}, {".XMP", ".thm"}, {".Xmp", ".THM"}};
    for (const road& r : roads)
        for (const std::vector<std::string>& set : sidecar_sets) {
            SCOPED_TRACE(std::string(r.name) + ", " + set.front() + (set.size() > 1 ? " and " + set.back() : ""));
            volume_calls calls;
            if (r.no_links) {
                calls.rename_no_replace = [](const char*, const char*) {
                    errno = EINVAL;
                    return -1;
                };
                calls.link = [](const char*, const char*) {
                    errno = EPERM;
                    return -1;
                };
            }
            const scoped_volume_calls volume(calls);
            temp_folder dir;
            const std::string photo = varied_bytes(4096);
            const std::string source = dir.file("card/IMG_0001.JPG", photo);
            std::vector<std::string> expected = {"IMG0001.JPG"};
            for (const std::string& extension : set) {
                dir.file("card/IMG_0001" + extension, "sidecar " + extension);
                expected.push_back("IMG0001" + extension);
            }
            const std::string photos = dir.folder("photos");
            ingest_item item = test::local_item(source, photos + "/IMG0001.JPG", "", r.operation,
                                                collision_skip);
            item.sidecar_extensions = {".xmp", ".XMP", ".thm"};
            if (r.list) {
                ingest_item first = test::local_item(dir.file("card/IMG_0000.JPG", photo),
                                                     photos + "/IMG0000.JPG", "", r.operation,
                                                     collision_skip);
                first.sidecar_extensions = item.sidecar_extensions;
                ingest_items_list items = {first, item};
                EXPECT_EQ(ingest_items(items), 2);
                item = items.back();
                expected.push_back("IMG0000.JPG");
            } else if (r.stream) {
                (void)ingest_file_by_stream(item);
            } else {
                (void)ingest_file(item);
            }

            EXPECT_EQ(item.result, ingest_success);
            std::vector<std::string> names = names_in(photos);
            std::sort(expected.begin(), expected.end());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, expected);
            for (const std::string& extension : set)
                EXPECT_EQ(read_text(photos + "/IMG0001" + extension), "sidecar " + extension);
            if (r.operation == ingest_move) {
                EXPECT_TRUE(names_in(dir / "card").empty()) << "the sidecars went with the photo";
            }
        }
}

}  // namespace
}  // namespace osb
