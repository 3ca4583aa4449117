// Cache files land whole: the new bytes appear at once under the name, with the given time,
// and a failure leaves the old file as it was and no temporary file behind.
#include "desktop/landed_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/import_cache.h"
#include "foundation/log_recorder.h"
#include "foundation/posix_file.h"
#include "tests/foundation/folder_fixture.h"

namespace osb::test {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The new bytes must replace "old" and the file must carry the given modification time.
TEST(LandedFile, ReplacesTheFileWholeWithTheGivenTime) {
    temp_folder dir;
    const std::string path = dir.file("a.jpg.jpg", "old");
    // The nanoseconds are not zero, so matching both fields below shows the time is kept to the
    // nanosecond and not cut to whole seconds.
    const timespec when{1'400'000'000, 123'456'789};
    // bytes_of takes a temporary string here; the span stays valid because the temporary lives
    // until land_file returns.
    ASSERT_TRUE(land_file(path, bytes_of("new bytes"), &when));
    EXPECT_EQ(read_text(path), "new bytes");
    const auto modified = file_modification_time(path);
    ASSERT_TRUE(modified);
    EXPECT_EQ(modified->tv_sec, when.tv_sec);
    EXPECT_EQ(modified->tv_nsec, when.tv_nsec);
    // Only the target name is left in the folder, so no temporary stays beside it after a success.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.jpg.jpg"});
}

TEST(LandedFile, AFailureLeavesTheOldFileAndNoTemporary) {
    temp_folder dir;
    const std::string path = dir.file("kept.jpg", "old");
    recording_log log;
    // Each case fails in its own way: the target's folder does not exist, the writer reports
    // failure, or the target name is held by a folder that is not empty.
    const struct {
        std::string target;
        landed_file_writer fill;
        const char* logged;
    } cases[] = {
        {dir / "missing/a.jpg", [](int fd) { return write_all(fd, "x", 1); }, "can't open"},
        {path, [](int) { return false; }, "Cannot write the cache file"},
        {dir / "folder", [](int fd) { return write_all(fd, "x", 1); },
         "Cannot write the cache file"},
    };
    // Made before the loop runs, so the third case meets a folder that holds something under the
    // target's name.
    dir.folder("folder/inside");
    for (const auto& c : cases) {
        EXPECT_FALSE(land_file(c.target, c.fill)) << c.target;
        EXPECT_TRUE(log.contains(c.logged)) << c.target;
    }
    // After all three failures the existing file keeps its bytes, and the folder holds no name but
    // the two made here.
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "kept.jpg"}));
}

}  // namespace
}  // namespace osb::test
