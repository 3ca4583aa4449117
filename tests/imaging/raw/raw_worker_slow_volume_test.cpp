// A photo on a slow volume whose reads wait in its queue (a FUSE share served with direct I/O)
// is never blamed: the real worker, asleep in a read of its photo past the bound of a job's
// start, is waiting on the volume, as one in a disk's wait is, and its job is answered once
// the volume answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/log_recorder.h"
#include "imaging/raw/raw_test_support.h"
#include "imaging/raw/raw_worker_settings.h"
#include "imaging/raw/raw_workers.h"
#include "tests/foundation/mounted_card.h"

namespace pix {
namespace {

// The files of `source` through the tests' slow FUSE volume, mounted at `mount_point` while
// this lives; the first read after each open waits `wait_ms`. Where the machine cannot mount
// it (no libfuse 3 at the build, no /dev/fuse to use), reason() says why.
class slow_volume {
  public:
    slow_volume(const std::string& source, const std::string& mount_point, int wait_ms)
        : mount_point_(mount_point) {
#ifndef KV_SLOW_FUSE_VOLUME
        (void)source;
        (void)wait_ms;
        reason_ = "built without libfuse 3";
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            reason_ = "no /dev/fuse to use";
            return;
        }
        std::string output;
        const int mounted = osb::test::run_program(
            {KV_SLOW_FUSE_VOLUME, source, std::to_string(wait_ms), mount_point_}, output);
        if (mounted != 0) {
            reason_ = "the volume could not be mounted: " + output;
            return;
        }
        mounted_ = osb::test::is_mount_point(mount_point_);
        if (!mounted_) reason_ = "the volume is not in the mount table";
#endif
    }
    ~slow_volume() {
        std::string output;
        if (mounted_ && osb::test::run_program({"fusermount3", "-u", mount_point_}, output) != 0)
            (void)osb::test::run_program({"umount", "-l", mount_point_}, output);
    }
    slow_volume(const slow_volume&) = delete;
    slow_volume& operator=(const slow_volume&) = delete;

    const std::string& reason() const { return reason_; }

  private:
    std::string mount_point_;
    std::string reason_;
    bool mounted_ = false;
};

int count(const osb::recording_log& log, const std::string& part) {
    int n = 0;
    for (const osb::log_entry& entry : log.entries())
        if (entry.text.find(part) != std::string::npos) ++n;
    return n;
}

// Each job, asked twice, waits on the volume far past the bound of its start and is answered;
// nothing is held against the file.
TEST(RawWorkerSlowVolume, AWaitOnASlowVolumeIsNotTheFilesFault) {
    const test::decoding_in place(raw_decoding::in_workers);
    const test::worker_program worker(KV_RAW_WORKER);
    raw_job_bounds b;
    b.open_ms = 300;
    const test::job_bounds bounds(b);
    test::temp_folder source;
    test::dng_layout layout;
    layout.width = 320;
    layout.height = 240;
    layout.thumbnail = test::dng_thumbnail::jpeg;
    layout.thumb_width = 160;
    layout.thumb_height = 120;
    (void)test::write_dng(source, "photo.dng", layout);
    test::temp_folder mount_point;
    const slow_volume volume(source.path(), mount_point.path(), 1500);
    if (!volume.reason().empty()) GTEST_SKIP() << volume.reason();
    const std::string photo = mount_point.path() + "/photo.dng";
    osb::recording_log log{osb::log_level::info};
    for (const raw_job job : {raw_job::thumbnail, raw_job::decode}) {
        SCOPED_TRACE(static_cast<int>(job));
        raw_job_request request;
        request.job = job;
        request.size = 256;
        for (int ask = 0; ask < 2; ++ask) EXPECT_TRUE(run_raw_job(request, photo)) << ask;
    }
    EXPECT_EQ(count(log, "slept past"), 0);
    EXPECT_EQ(count(log, "ended the raw decoder before"), 0);
}

}  // namespace
}  // namespace pix
