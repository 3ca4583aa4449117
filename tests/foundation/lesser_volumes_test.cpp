// Copies onto volumes that keep less than the disk they come from, acted out through
// volume_calls: permission bits and times the volume refuses never fail a copy (and are
// reported once per volume), and a copy takes its name without replacing anything where the
// no-replace rename, or hard links as well, are refused.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/log_recorder.h"
#include "foundation/volume_calls.h"
#include "tests/common/varied_bytes.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/volume_fakes.h"

namespace osb {
namespace {

using test::names_in;
using test::read_text;
using test::temp_folder;
using test::refused;
using test::varied_bytes;

std::size_t lines_holding(const recording_log& log, std::string_view words) {
    std::size_t n = 0;
    for (const log_entry& entry : log.entries())
        if (entry.text.find(words) != std::string::npos) ++n;
    return n;
}

// FAT through FUSE answers chmod with ENOSYS; the kernel's FAT and exFAT drivers refuse with
// EPERM a mode they cannot hold; a volume of another owner refuses times with EPERM.
TEST(LesserVolumes, RefusedModesAndTimesNeverFailACopy) {
    struct row {
        const char* name;
        std::function<void(volume_calls&)> volume;
        const char* reported;
    };
    const row rows[] = {
        {"chmod not implemented (FAT through FUSE)",
         [](volume_calls& c) { c.fchmod = refused<int, mode_t>(ENOSYS); }, "permission bits"},
        {"a mode it cannot hold (exFAT, FAT)",
         [](volume_calls& c) { c.fchmod = refused<int, mode_t>(EPERM); }, "permission bits"},
        {"times refused",
         [](volume_calls& c) { c.futimens = refused<int, const timespec*>(EPERM); }, "times"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string photo = varied_bytes((1 << 20) + 3);
        const std::string from = dir.file("card/IMG_1.JPG", photo);
        ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
        dir.folder("out");
        volume_calls calls;
        r.volume(calls);
        const scoped_volume_calls volume(calls);
        recording_log log;

        EXPECT_TRUE(copy_file(from, dir / "out/plain.JPG", false));
        copy_check check;
        EXPECT_TRUE(copy_file(from, dir / "out/checked.JPG", false, check));
        staged_copy staged;
        copy_check staged_check;
        ASSERT_TRUE(stage_copy(from, dir / "out/staged.JPG", staged, staged_check));
        EXPECT_TRUE(staged.place(dir / "out/staged.JPG"));
        EXPECT_TRUE(move_file(dir / "out/plain.JPG", dir / "out/moved.JPG"));

        for (const char* name : {"checked.JPG", "staged.JPG", "moved.JPG"})
            EXPECT_TRUE(read_text(dir / ("out/" + std::string(name))) == photo) << name;
        EXPECT_EQ(names_in(dir / "out"),
                  (std::vector<std::string>{"checked.JPG", "moved.JPG", "staged.JPG"}));
        EXPECT_TRUE(read_text(from) == photo);
        EXPECT_EQ(lines_holding(log, r.reported), 1u) << "once for the volume, not per file:\n"
                                                      << log.text();
    }
}

// Where the mode asked for is refused, the write bits still follow the source's where the
// volume can hold that much (exFAT keeps a read-only flag): a read-only photo stays read-only.
TEST(LesserVolumes, AReadOnlySourceStaysReadOnlyWhereTheVolumeKeepsOnlyThat) {
    temp_folder dir;
    const std::string from = dir.file("IMG_1.JPG", "photo");
    ASSERT_EQ(::chmod(from.c_str(), 0444), 0);
    volume_calls calls;
    // exFAT's rule under umask 022: the read and execute bits stay as the volume made them, and
    // the write bits are all (of 0200) or none.
    calls.fchmod = [](int fd, mode_t mode) {
        struct stat now;
        if (::fstat(fd, &now) != 0) return -1;
        if ((mode & 0555) != (now.st_mode & 0555) ||
            ((mode & 0222) != 0 && (mode & 0222) != 0200)) {
            errno = EPERM;
            return -1;
        }
        return ::fchmod(fd, mode);
    };
    const scoped_volume_calls volume(calls);
    recording_log quiet;
    ASSERT_TRUE(copy_file(from, dir / "copy.JPG", false));
    struct stat info;
    ASSERT_EQ(::stat((dir / "copy.JPG").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(read_text(dir / "copy.JPG"), "photo");
}

// FAT through FUSE reads zeros back through the descriptor a file was written through, while
// a new reader gets its bytes: a copy is proven by what a reader of the volume gets.
TEST(LesserVolumes, ACopyIsProvenByWhatANewReaderGets) {
    temp_folder dir;
    const std::string photo = varied_bytes((1 << 20) + 5);
    const std::string from = dir.file("IMG_1.JPG", photo);
    volume_calls calls;
    calls.pread = [](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
        const ssize_t got = ::pread(fd, buffer, size, offset);
        if (got > 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
            std::memset(buffer, 0, static_cast<std::size_t>(got));
        return got;
    };
    const scoped_volume_calls volume(calls);
    recording_log quiet;
    copy_check check;
    EXPECT_TRUE(copy_file(from, dir / "checked.JPG", false, check));
    staged_copy staged;
    ASSERT_TRUE(stage_copy(from, dir / "staged.JPG", staged, check));
    EXPECT_TRUE(staged.place(dir / "staged.JPG"));
    EXPECT_TRUE(read_text(dir / "checked.JPG") == photo);
    EXPECT_TRUE(read_text(dir / "staged.JPG") == photo);
}

// A staged copy takes a free name, and never a taken one, on every kind of volume: with the
// no-replace rename, through a hard link where that is refused, and through an exclusive
// reservation of the name where links are refused as well. Nothing else stays in the folder.
TEST(LesserVolumes, ACopyTakesOnlyAFreeNameOnEveryVolume) {
    struct row {
        const char* name;
        std::function<void(volume_calls&)> volume;
    };
    const row rows[] = {
        {"the no-replace rename", [](volume_calls&) {}},
        {"no-replace refused (ntfs-3g, network shares)",
         [](volume_calls& c) { c.rename_no_replace = refused<const char*, const char*>(EINVAL); }},
        {"no-replace and links refused (exFAT, FAT)",
         [](volume_calls& c) {
             c.rename_no_replace = refused<const char*, const char*>(EINVAL);
             c.link = refused<const char*, const char*>(EPERM);
         }},
        {"neither implemented (FUSE)",
         [](volume_calls& c) {
             c.rename_no_replace = refused<const char*, const char*>(ENOSYS);
             c.link = refused<const char*, const char*>(ENOSYS);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string from = dir.file("card/IMG_1.JPG", "new photo");
        dir.file("out/taken.JPG", "the user's photo");
        volume_calls calls;
        r.volume(calls);
        const scoped_volume_calls volume(calls);

        staged_copy staged;
        copy_check check;
        ASSERT_TRUE(stage_copy(from, dir / "out/taken.JPG", staged, check));
        EXPECT_FALSE(staged.place(dir / "out/taken.JPG"));
        EXPECT_TRUE(staged.staged()) << "still staged, to be placed elsewhere";
        EXPECT_EQ(read_text(dir / "out/taken.JPG"), "the user's photo");
        EXPECT_TRUE(staged.place(dir / "out/free.JPG"));
        EXPECT_EQ(read_text(dir / "out/free.JPG"), "new photo");
        EXPECT_FALSE(copy_file(from, dir / "out/taken.JPG", false));
        EXPECT_FALSE(move_file_no_replace(from, dir / "out/taken.JPG"));
        EXPECT_EQ(read_text(dir / "out/taken.JPG"), "the user's photo");
        EXPECT_TRUE(move_file_no_replace(dir / "out/free.JPG", dir / "out/moved.JPG"));
        EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"moved.JPG", "taken.JPG"}));
        EXPECT_EQ(read_text(dir / "out/moved.JPG"), "new photo");
        EXPECT_EQ(read_text(from), "new photo");
    }
}

}  // namespace
}  // namespace osb
