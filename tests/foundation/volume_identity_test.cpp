// The identity a volume's file system carries, read through the mount table: two exFAT cards
// alike in one reader slot (one device number, one mount point) are told apart by their
// serials, each known again when it comes back, the disk gives its own to any user, and a
// volume without one has none.
#include "foundation/platform/volume_identity.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <string>

#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/reader_slot.h"

namespace osb {
namespace {

TEST(VolumeIdentity, CardsAlikeInOneSlotAreToldApartByTheirSerials) {
    test::reader_slot slot;
    if (!slot.reason().empty()) GTEST_SKIP() << slot.reason();
    std::string seen[3];
    const char cards[] = {'a', 'b', 'a'};
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(slot.insert(cards[turn])) << slot.reason();
        seen[turn] = platform::volume_identity(slot.path());
        EXPECT_EQ(platform::volume_identity(slot.path() + "/"), seen[turn]) << "asked again";
    }
    EXPECT_FALSE(seen[0].empty()) << "exFAT carries a volume serial";
    EXPECT_NE(seen[0], seen[1]) << "another card in the slot";
    EXPECT_EQ(seen[0], seen[2]) << "the first card back";

    ASSERT_TRUE(slot.eject());
    EXPECT_NE(platform::volume_identity(slot.path()), seen[0]) << "the empty mount folder";
}

// A forked child that sees the card change sees it for itself: the parent still learns of it.
TEST(VolumeIdentity, ACardChangeSeenByAForkedChildIsSeenByItsParentToo) {
    test::reader_slot slot;
    if (!slot.reason().empty() || !slot.insert('a')) GTEST_SKIP() << slot.reason();
    const std::string first = platform::volume_identity(slot.path());
    ASSERT_FALSE(first.empty());
    const test::child_result child = test::run_in_child([&] {
        if (!slot.insert('b')) return 1;
        return platform::volume_identity(slot.path()) != first ? 0 : 2;
    });
    ASSERT_TRUE(child.exited);
    ASSERT_EQ(child.code, 0);
    EXPECT_NE(platform::volume_identity(slot.path()), first) << "card B is in";
}

// ext2/3/4 and btrfs give theirs to any user (statfs), without the device being readable.
TEST(VolumeIdentity, AnExtVolumeGivesItsOwnToAnyUser) {
    test::temp_folder dir;
    struct statfs volume;
    ASSERT_EQ(::statfs(dir.path().c_str(), &volume), 0);
    if (volume.f_type != EXT4_SUPER_MAGIC && volume.f_type != BTRFS_SUPER_MAGIC)
        GTEST_SKIP() << "the temporary folder is on neither ext2/3/4 nor btrfs";
    const std::string identity = platform::volume_identity(dir.path());
    EXPECT_FALSE(identity.empty());
    EXPECT_EQ(platform::volume_identity(dir.folder("deeper")), identity);
}

TEST(VolumeIdentity, AVolumeWithoutOneHasNone) {
    EXPECT_EQ(platform::volume_identity("/proc/self"), "");
    EXPECT_EQ(platform::volume_identity("/no/such/folder"), "");
}

}  // namespace
}  // namespace osb
