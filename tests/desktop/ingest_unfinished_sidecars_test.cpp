// An ingest killed after its photo took its name but before a sidecar took its own is finished
// by the next run: the sidecar lands beside the photo's copy whatever the next run's collision
// policy, on both roads, and nothing hidden stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/log_recorder.h"
#include "foundation/volume_calls.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/volume_fakes.h"

namespace osb {
namespace {

using test::names_in;
using test::read_text;
using test::temp_folder;

// Where the first run dies: at the nth create (1 and 2 are the photo's temporary and its
// reservation on a volume without links) or the nth rename (1 puts the photo in).
struct kill_point {
    const char* name;
    int create;
    int rename;
};

const kill_point kill_points[] = {
    {"as the sidecar's temporary is made", 3, 0},
    {"as the sidecar's name is reserved", 4, 0},
    {"at the rename onto the sidecar's name", 0, 2},
};

int creates = 0;
int renames = 0;
const kill_point* killing = nullptr;

ingest_result ingest_in_child(const std::string& state, ingest_item item, bool stream,
                              const std::string& photos, const kill_point* kill) {
    const test::child_result r = test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 100;
        recording_log quiet;
        volume_calls calls;
        test::ignore_case_below(calls, photos);
        killing = kill;
        static std::function<int(const char*, int, mode_t)> create_then;
        static std::function<int(const char*, const char*)> rename_then;
        create_then = calls.create;
        rename_then = calls.rename;
        calls.create = [](const char* path, int flags, mode_t mode) {
            if (killing != nullptr && ++creates == killing->create) ::raise(SIGKILL);
            return create_then(path, flags, mode);
        };
        calls.rename = [](const char* from, const char* to) {
            if (killing != nullptr && ++renames == killing->rename) ::raise(SIGKILL);
            return rename_then(from, to);
        };
        const scoped_volume_calls volume(calls);
        if (stream)
            (void)ingest_file_by_stream(item);
        else
            (void)ingest_file(item);
        return static_cast<int>(item.result);
    });
    return r.exited ? static_cast<ingest_result>(r.code) : ingest_result{};
}

TEST(IngestUnfinishedSidecars, AKillBeforeTheSidecarsNameIsFinishedByTheNextRun) {
    const std::uint8_t policies[] = {collision_skip, collision_rename, collision_replace};
    for (const bool stream : {false, true})
        for (const kill_point& k : kill_points)
            for (const std::uint8_t policy : policies) {
                SCOPED_TRACE(std::string(stream ? "stream road, " : "file road, ") + k.name +
                             ", then policy " + std::to_string(policy));
                temp_folder dir;
                const std::string state = dir.folder("state");
                const std::string photos = dir.folder("photos");
                const std::string source = dir.file("card/IMG_0001.JPG", test::varied_bytes(8192));
                dir.file("card/IMG_0001.xmp", "the photo's ratings");
                ingest_item item = test::local_item(source, photos + "/IMG0001.JPG", "",
                                                    ingest_move, collision_skip);
                EXPECT_EQ(ingest_in_child(state, item, stream, photos, &k), ingest_result{})
                    << "killed";
                ASSERT_EQ(read_text(photos + "/IMG0001.JPG").size(), 8192u) << "the photo is in";

                item.collision_policy = policy;
                (void)ingest_in_child(state, item, stream, photos, nullptr);
                EXPECT_EQ(read_text(photos + "/IMG0001.xmp"), "the photo's ratings");
                EXPECT_TRUE(test::leftover_temporaries(photos).empty());
                for (const std::string& name : names_in(photos))
                    EXPECT_FALSE(read_text(photos + "/" + name).empty()) << name;
            }
}

// The sidecar noted is the photo's sidecar while it lies on the volume it was on: edited before
// the next run, it is still brought (another card of the same names in the reader meanwhile
// gives none of its files: card_swap_settle_test.cpp).
TEST(IngestUnfinishedSidecars, ASidecarEditedOnItsOwnVolumeIsStillBrought) {
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream road" : "file road");
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string photos = dir.folder("photos");
        const std::string source = dir.file("card/IMG_0001.JPG", test::varied_bytes(8192));
        dir.file("card/IMG_0001.xmp", "the photo's ratings");
        ingest_item item =
            test::local_item(source, photos + "/IMG0001.JPG", "", ingest_move, collision_skip);
        EXPECT_EQ(ingest_in_child(state, item, stream, photos, &kill_points[2]), ingest_result{});
        ASSERT_EQ(read_text(photos + "/IMG0001.JPG").size(), 8192u) << "the photo is in";

        dir.file("card/IMG_0001.xmp", "the photo's ratings, edited since, of another length");
        (void)ingest_in_child(state, item, stream, photos, nullptr);
        EXPECT_EQ(read_text(photos + "/IMG0001.xmp"),
                  "the photo's ratings, edited since, of another length");
        EXPECT_TRUE(test::leftover_temporaries(photos).empty());
    }
}

}  // namespace
}  // namespace osb
