// stdio back end: open by normalised path, read, write, seek beyond 32 bits, print lines.
#include "foundation/file_stdio.h"

#include <gtest/gtest.h>

#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::read_text;
using test::temp_folder;

// "w+b" creates or truncates the file and allows reading back what was written; the doubled slash
// shows the path is normalised.
TEST(FileStdio, WriteSeekReadAndClose) {
    temp_folder dir;
    ASSERT_FALSE(dir.path().empty());
    file_handle file = file_open(dir.path() + "//data.bin", "w+b");
    ASSERT_TRUE(file);
    EXPECT_EQ(file_write("abcdef", 1, 6, file.get()), 6u);
    // The 5 counts four characters and the added newline, so the position becomes 6 + 5 = 11.
    EXPECT_EQ(print_line("line", file.get()), 5);
    EXPECT_EQ(file_tell(file.get()), 11);
    EXPECT_EQ(file_seek(file.get(), 2, SEEK_SET), 0);
    char got[3] = {};
    EXPECT_EQ(file_read(got, 1, 3, file.get()), 3u);
    EXPECT_EQ(std::string(got, 3), "cde");
    // Positions past 4 GiB are kept whole.
    const std::int64_t far = (std::int64_t{5} << 30) + 7;
    EXPECT_EQ(file_seek(file.get(), far, SEEK_SET), 0);
    EXPECT_EQ(file_tell(file.get()), far);
    EXPECT_EQ(file_seek(file.get(), -1, SEEK_SET), -1);
    // Closing resets the handle, so a second close returns EOF instead of closing twice.
    EXPECT_EQ(file_close(file), 0);
    EXPECT_FALSE(file);
    EXPECT_EQ(file_close(file), EOF);
    EXPECT_EQ(read_text(dir / "data.bin"), "abcdefline\n");
    EXPECT_EQ(read_whole_file(dir / "data.bin"), "abcdefline\n");
}

TEST(FileStdio, FailuresAreResults) {
    temp_folder dir;
    EXPECT_FALSE(file_open(dir / "missing.bin", "rb"));
    EXPECT_FALSE(file_open("", "rb"));
    char byte = 0;
    // A null stream yields 0 or -1 from every call.
    EXPECT_EQ(file_read(&byte, 1, 1, nullptr), 0u);
    EXPECT_EQ(file_write(&byte, 1, 1, nullptr), 0u);
    EXPECT_EQ(file_seek(nullptr, 0, SEEK_SET), -1);
    EXPECT_EQ(file_tell(nullptr), -1);
    EXPECT_EQ(print_line("x", nullptr), -1);
    EXPECT_FALSE(read_whole_file(dir / "missing.bin"));
    EXPECT_FALSE(read_whole_file(dir.path()));  // a folder has no content to read
}

}  // namespace
}  // namespace osb
