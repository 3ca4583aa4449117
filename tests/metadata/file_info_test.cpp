#include "metadata/file_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

namespace {

TEST(FileInfo, StartsEmptyAndAssignmentCopiesEveryField) {
    const osb::file_info empty;
    EXPECT_EQ(empty.data_size, 0);
    EXPECT_EQ(empty.created, 0);
    EXPECT_EQ(empty.content_modified, 0);
    EXPECT_EQ(empty.attributes_modified, 0);
    EXPECT_EQ(empty.rating.value(), 0);
    EXPECT_EQ(empty.color_label.value(), 0);
    EXPECT_EQ(empty.flag.value(), 0);

    osb::file_info a;
    a.data_size = 1234;
    a.created = 10;
    a.content_modified = 20;
    a.attributes_modified = 30;
    a.rating = meta::rating(4);
    a.color_label = meta::color_label(6);
    a.flag = meta::flagging(-1);
    osb::file_info b;
    b = a;
    EXPECT_EQ(b.data_size, 1234);
    EXPECT_EQ(b.created, 10);
    EXPECT_EQ(b.content_modified, 20);
    EXPECT_EQ(b.attributes_modified, 30);
    EXPECT_EQ(b.rating.value(), 4);
    EXPECT_EQ(b.color_label.value(), 6);
    EXPECT_EQ(b.flag.value(), -1);
}

TEST(ReadFileDates, FillsSizeAndTimesAndKeepsTheRest) {
    test::temp_dir dir;
    const std::string path = dir.file("photo.jpg");
    test::write_file(path, test::byte_vector(300, 7));
    const timespec times[2] = {{1000000000, 0}, {1300000000, 0}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    osb::file_info info;
    info.rating = meta::rating(3);
    meta::read_file_dates(path, info);
    EXPECT_EQ(info.data_size, 300);
    EXPECT_EQ(info.content_modified, 1300000000);
    EXPECT_GT(info.attributes_modified, 1300000000);  // changed just now by utimensat
    EXPECT_NE(info.created, 0);
    EXPECT_EQ(info.rating.value(), 3);
}

TEST(ReadFileDates, KeepsTheWholeSizeOfAFileOverFourGibibytes) {
    test::temp_dir dir;
    const std::string path = dir.file("film.MOV");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const std::int64_t size = (std::int64_t{1} << 32) + 5;  // sparse: takes no disk space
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
    info.created = 1;
    info.content_modified = 2;
    info.attributes_modified = 3;
    meta::read_file_dates(dir.file("missing.jpg"), info);
    EXPECT_EQ(info.data_size, 77);
    EXPECT_EQ(info.created, 1);
    EXPECT_EQ(info.content_modified, 2);
    EXPECT_EQ(info.attributes_modified, 3);
}

}  // namespace
