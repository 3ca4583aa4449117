/*
 * Tests the mount-table side of volume listing: decoding octal escapes in mountinfo fields,
 * parsing lines into mount point, type and source, choosing which mount points a user sees, and
 * mounted_volumes, which lists the boot volume and then the visible mounts. The fixture gives
 * mounted_volumes a fixed table text, and its TearDown puts the real reader back so later tests
 * read the machine's table.
 */
#include "foundation/volumes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/platform/mounts.h"

namespace osb {
namespace {

using platform::mount_entry;
using strings = std::vector<std::string>;

constexpr const char* kTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
    "40 22 8:17 / /media/anna/My\\040Card rw,nosuid shared:300 - vfat /dev/sdb1 rw\n"
    "41 22 8:33 / /run/media/anna/USB rw master:2 - exfat /dev/sdc1 rw\n"
    "42 22 0:50 / /mnt/nas rw - nfs4 nas:/export rw\n"
    "43 22 8:49 / /mnt/.snapshot rw - ext4 /dev/sdd1 rw\n"
    "44 22 0:51 / /mediaextra rw - ext4 /dev/sde1 rw\n"
    "45 22 0:52 / /home rw - ext4 /dev/sda2 rw\n"
    "46 22 8:17 / /media/anna/My\\040Card rw - vfat /dev/sdb1 rw\n"
    "garbage line without fields\n"
    "47 22 0:53 / /mnt/no-separator rw shared:9 ext4 /dev/sdf1 rw\n";

// Only a complete three-digit octal escape is decoded, so \040 becomes a space and \134 a
// backslash. A trailing "\04" and "\089", whose digits are not all octal, stay as written.
TEST(MountInfo, UnescapesOctalFields) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/media/My\\040Card", "/media/My Card"}, {"a\\011b\\012c\\134d", "a\tb\nc\\d"},
        {"trailing\\04", "trailing\\04"},  // incomplete escape kept
        {"not\\089octal", "not\\089octal"},       {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::unescape_mount_field(c.in), c.out) << c.in;
}

TEST(MountInfo, ParsesMountPointTypeAndSource) {
    std::vector<mount_entry> table = platform::parse_mountinfo(kTable);
    ASSERT_EQ(table.size(), 9u);  // the two malformed lines are skipped
    EXPECT_EQ(table[0].mount_point, "/");
    EXPECT_EQ(table[0].fs_type, "ext4");
    EXPECT_EQ(table[0].source, "/dev/sda1");
    EXPECT_EQ(table[2].mount_point, "/media/anna/My Card");
    EXPECT_EQ(table[2].fs_type, "vfat");
    EXPECT_EQ(table[4].source, "nas:/export");
    EXPECT_TRUE(platform::parse_mountinfo("").empty());
}

// "/mnt" itself counts as visible, but "/mediaextra" does not, though it starts like "/media", and
// neither does a hidden folder under /mnt.
TEST(MountInfo, UserVisibleMounts) {
    const struct {
        const char* mount_point;
        bool visible;
    } cases[] = {
        {"/media/anna/Card", true},
        {"/run/media/anna/USB", true},
        {"/mnt/nas", true},
        {"/mnt", true},
        {"/", false},
        {"/home", false},
        {"/mediaextra", false},
        {"/mnt/.snapshot", false},
        {"/run/user/1000", false},
        {"/proc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::is_user_visible_mount(c.mount_point), c.visible) << c.mount_point;
    }
}

// Gives mounted_volumes a table of the test's own and restores the real one afterwards.
class MountedVolumesTest : public ::testing::Test {
  protected:
    // An empty function hands the reader back to the real mount table.
    void TearDown() override { platform::set_mount_table_reader({}); }
    void use_table(std::optional<std::string> text) {
        // The text is captured by value, and std::nullopt stands for a table that could not be
        // read.
        platform::set_mount_table_reader([text] { return text; });
    }
};

// The entry already in the vector stays. "/" comes next even though the root line is not
// user-visible. My Card appears once although it is listed twice, then USB and the nfs mount;
// /proc, /home, /mediaextra and the snapshot are left out.
TEST_F(MountedVolumesTest, BootVolumeThenVisibleMountsOnceInTableOrder) {
    use_table(kTable);
    strings out{"kept"};
    EXPECT_TRUE(mounted_volumes(out));
    EXPECT_EQ(out,
              (strings{"kept", "/", "/media/anna/My Card", "/run/media/anna/USB", "/mnt/nas"}));
}

// Even with no table to read, the call succeeds and gives just "/".
TEST_F(MountedVolumesTest, UnreadableTableGivesTheBootVolume) {
    use_table(std::nullopt);
    strings out;
    EXPECT_TRUE(mounted_volumes(out));
    EXPECT_EQ(out, strings{"/"});
}

// No table is set here, so this test reads the machine's real mount table.
TEST_F(MountedVolumesTest, RealTableHoldsTheBootVolumeFirst) {
    strings out;
    EXPECT_TRUE(mounted_volumes(out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), boot_volume_path());
    EXPECT_EQ(boot_volume_path(), "/");
    EXPECT_EQ(root_path(), "/");
}

}  // namespace
}  // namespace osb
