// The end of a move lets go of a photo and its sidecar so that no failed release (a disk
// error) and no kill between the two leaves the sidecar alone at the source while the move
// answers success.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "desktop/ingest_tail.h"
#include "foundation/log_recorder.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::exists_no_follow;
using test::temp_folder;

// What the nth release meets: nothing, a disk error, or the end of the process.
enum class fate { released, fails, killed };

struct release_row {
    const char* name;
    fate first, second;
};

// A move's tail over a photo and its sidecar, both sent (as an upload that lands nowhere
// local), each release done by unlink unless its row says otherwise; the item's result, or -1
// when the process was killed.
int finish_move(const std::string& photo, const std::string& sidecar, const release_row& row) {
    const test::child_result r = test::run_in_child([&] {
        recording_log quiet;
        static int releases = 0;
        static const release_row* fates = nullptr;
        fates = &row;
        ingest_tail tail;
        tail.source = photo;
        tail.moving = true;
        tail.photo_unchanged = true;
        tail.sidecars = {sidecar};
        tail.send = [](const std::string& from, const std::string&, copy_check& check,
                       std::string& landed) {
            struct stat info;
            if (::stat(from.c_str(), &info) != 0) return false;
            check.size = info.st_size;
            check.source_modified_ns =
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                info.st_mtim.tv_nsec;
            landed.clear();
            return true;
        };
        tail.release = [](const std::string& path) {
            const fate f = ++releases == 1 ? fates->first : fates->second;
            if (f == fate::killed) ::raise(SIGKILL);
            if (f == fate::fails) {
                errno = EIO;
                return false;
            }
            return ::unlink(path.c_str()) == 0;
        };
        tail.release_words = "be deleted";
        ingest_item item;
        finish_ingest(item, tail);
        return static_cast<int>(item.result);
    });
    return r.exited ? r.code : -1;
}

TEST(IngestReleaseOrder, NoFailedReleaseOrKillLeavesTheSidecarAloneWithSuccess) {
    const release_row rows[] = {
        {"both released", fate::released, fate::released},
        {"the first release meets a disk error", fate::fails, fate::released},
        {"the second release meets a disk error", fate::released, fate::fails},
        {"killed at the second release", fate::released, fate::killed},
        {"killed at the first release", fate::killed, fate::released},
    };
    for (const release_row& row : rows) {
        SCOPED_TRACE(row.name);
        temp_folder dir;
        const std::string photo = dir.file("IMG_0001.CR2", "raw");
        const std::string sidecar = dir.file("IMG_0001.xmp", "ratings");
        const int result = finish_move(photo, sidecar, row);
        EXPECT_FALSE(!exists_no_follow(photo) && exists_no_follow(sidecar))
            << "the sidecar is alone at the source (result " << result << ")";
        if (result == ingest_success) {
            EXPECT_FALSE(exists_no_follow(photo));
            EXPECT_FALSE(exists_no_follow(sidecar));
        } else if (result != -1) {
            EXPECT_EQ(result, ingest_source_kept);
        }
    }
}

}  // namespace
}  // namespace osb
