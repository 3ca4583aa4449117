/*
 * Checks that read_file_dates fills the size and the three file-system times of a file_info, and
 * keeps fields it does not read, such as the rating. It also checks that sizes past 32 bits come
 * through whole, and that every field is left as it was when the file is missing.
 */
#include "metadata/file_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

namespace {

TEST(ReadFileDates, FillsSizeAndTimesAndKeepsTheRest) {
    test::temp_dir dir;
    const std::string path = dir / "photo.jpg";
    test::write_file(path, test::byte_vector(300, 7));
    // utimensat takes the access time first and the modification time second; only the second is
    // checked below.
    const timespec times[2] = {{1000000000, 0}, {1300000000, 0}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    osb::file_info info;
    info.rating = meta::rating(3);
    meta::read_file_dates(path, info);
    EXPECT_EQ(info.data_size, 300);
    EXPECT_EQ(info.modification_time.value(), 1300000000);
    EXPECT_GT(info.attribute_modification_time.value(), 1300000000);  // changed by utimensat
    EXPECT_NE(info.creation_time.value(), 0);
    EXPECT_EQ(info.rating.value(), 3);
}

TEST(ReadFileDates, KeepsTheWholeSizeOfAFileOverFourGibibytes) {
    test::temp_dir dir;
    const std::string path = dir / "film.MOV";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 2^32 + 5 = 4294967301; a size cut to 32 bits would read as 5.
    const std::int64_t size = (std::int64_t{1} << 32) + 5;  // sparse: takes no disk space
    // The result is saved and the descriptor closed before the assertion, which returns from the
    // test when it fails.
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    ASSERT_TRUE(sized);
    osb::file_info info;
    meta::read_file_dates(path, info);
    EXPECT_EQ(info.data_size, size);
}

TEST(ReadFileDates, LeavesTheRecordAsItWasWhenTheFileCannotBeRead) {
    test::temp_dir dir;
    osb::file_info info;
    info.data_size = 77;
    info.creation_time = osb::date_time(1);
    info.modification_time = osb::date_time(2);
    info.attribute_modification_time = osb::date_time(3);
    meta::read_file_dates(dir / "missing.jpg", info);
    EXPECT_EQ(info.data_size, 77);
    EXPECT_EQ(info.creation_time.value(), 1);
    EXPECT_EQ(info.modification_time.value(), 2);
    EXPECT_EQ(info.attribute_modification_time.value(), 3);
}

}  // namespace
