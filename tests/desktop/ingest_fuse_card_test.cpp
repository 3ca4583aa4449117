// Sidecars whose stem differs in case from their photo's, on cards as the FUSE drivers mount
// them (each spelling of a name gets a lookup and an inode number of its own there): a move by
// either road takes the sidecar the metadata reader reads along, beyond ASCII too on exFAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/file_ops.h"
#include "foundation/folder_listing.h"
#include "foundation/log_recorder.h"
#include "foundation/path.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/fuse_card.h"
#include "tests/foundation/volume_name_pairs.h"

namespace osb {
namespace {

using test::ingest_home;
using test::names_in;
using test::read_text;
using test::temp_folder;
using test::varied_bytes;

// The names on the card but the volume's Trash folder, where the move sends the sources.
std::vector<std::string> photos_on(const std::string& card) {
    std::vector<std::string> names = names_in(card);
    std::erase_if(names, [](const std::string& n) { return n.starts_with(".Trash"); });
    return names;
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(IngestFromAFuseCard, ASidecarOfAnyStemCaseMovesWithItsPhoto) {
    recording_log quiet;
    ASSERT_FALSE(ingest_home().path().empty());
    struct stem {
        std::string photo, sidecar, copy;
        bool fat_too;  // fusefat takes only ASCII names
    };
    const stem stems[] = {
        {"IMG_0001.JPG", "img_0001.xmp", "IMG0001", true},
        {"\xC3\x89T\xC3\x89_1.JPG", "\xC3\xA9t\xC3\xA9_1.xmp", "ETE_1", false},
    };
    int skipped = 0;
    for (const test::fuse_volume kind : {test::fuse_volume::exfat, test::fuse_volume::fat}) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            std::printf("%s: %s\n", test::fuse_volume_name(kind), card.reason().c_str());
            continue;
        }
        for (const bool stream : {false, true})
            for (const stem& st : stems) {
                if (kind == test::fuse_volume::fat && !st.fat_too) continue;
                SCOPED_TRACE(st.photo + (stream ? ", the stream road" : ", the file road"));
                temp_folder dir;
                const std::string source = join_path(card.path(), st.photo);
                write_text(source, varied_bytes(4096));
                write_text(join_path(card.path(), st.sidecar), "the reader's sidecar");
                EXPECT_TRUE(folder_listing(card.path()).ignores_case());
                const std::string photos = dir.folder("photos");
                ingest_item item = test::local_item(source, photos + "/" + st.copy + ".JPG", "",
                                                    ingest_move, collision_skip);
                if (stream)
                    (void)ingest_file_by_stream(item);
                else
                    (void)ingest_file(item);
                EXPECT_EQ(item.result, ingest_success);
                EXPECT_EQ(names_in(photos),
                          (std::vector<std::string>{st.copy + ".JPG", st.copy + ".xmp"}));
                EXPECT_EQ(read_text(photos + "/" + st.copy + ".xmp"), "the reader's sidecar");
                EXPECT_EQ(photos_on(card.path()), std::vector<std::string>{});
            }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE card can be mounted here";
}

// A move by either road off a real exFAT or NTFS (ignore_case) volume takes along only a sidecar
// the volume takes for the photo's: beside "Masse_01.xmp", "Maße_01.CR2" goes alone and the
// other photo's sidecar stays on the card.
TEST(IngestFromAFuseCard, OnlyASidecarTheVolumeTakesForThePhotosTravels) {
    recording_log quiet;
    ASSERT_FALSE(ingest_home().path().empty());
    int skipped = 0;
    for (const test::fuse_volume kind : test::case_blind_volumes) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        int folder = 0;
        for (const bool stream : {false, true})
            for (const test::volume_name_pair& p : test::volume_name_pairs) {
                SCOPED_TRACE(std::string(p.name) + (stream ? ", the stream road" : ", the file road"));
                const std::string on_card = join_path(card.path(), "f" + std::to_string(++folder));
                ASSERT_TRUE(make_folders(on_card));
                const std::string source = join_path(on_card, std::string(p.stem) + ".CR2");
                write_text(source, varied_bytes(4096));
                write_text(join_path(on_card, std::string(p.other) + ".xmp"), "a sidecar");
                temp_folder dir;
                const std::string photos = dir.folder("photos");
                ingest_item item = test::local_item(source, photos + "/COPY.CR2", "",
                                                    ingest_move, collision_skip);
                if (stream)
                    (void)ingest_file_by_stream(item);
                else
                    (void)ingest_file(item);
                EXPECT_EQ(item.result, ingest_success);
                const bool one = p.one_on(kind);
                const std::vector<std::string> landed =
                    one ? std::vector<std::string>{"COPY.CR2", "COPY.xmp"}
                        : std::vector<std::string>{"COPY.CR2"};
                EXPECT_EQ(names_in(photos), landed);
                EXPECT_EQ(names_in(on_card).size(), one ? 0u : 1u);
            }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

// A move by either road takes the sidecar the volume takes for the photo's even where another
// photo's sidecar is spelled alike but for a sign the volume keeps apart: "ⅰμ_01.CR2" takes
// "Ⅰμ_01.xmp" along, and "ⅰµ_01.CR2" (the micro sign) keeps "ⅰµ_01.xmp" on the card.
TEST(IngestFromAFuseCard, TheSidecarTheVolumeTakesTravelsNotALookalike) {
    recording_log quiet;
    ASSERT_FALSE(ingest_home().path().empty());
    const std::string stem = "\xE2\x85\xB0\xCE\xBC_01";        // small Roman one, mu
    const std::string sidecar = "\xE2\x85\xA0\xCE\xBC_01.xmp";  // capital Roman one, mu
    const std::string other = "\xE2\x85\xB0\xC2\xB5_01";       // small Roman one, micro sign
    int skipped = 0;
    for (const test::fuse_volume kind : test::case_blind_volumes) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        int folder = 0;
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "the stream road" : "the file road");
            const std::string on_card = join_path(card.path(), "f" + std::to_string(++folder));
            ASSERT_TRUE(make_folders(on_card));
            const std::string source = join_path(on_card, stem + ".CR2");
            write_text(source, varied_bytes(4096));
            write_text(join_path(on_card, other + ".CR2"), "the other raw");
            write_text(join_path(on_card, other + ".xmp"), "the other raw's sidecar");
            write_text(join_path(on_card, sidecar), "the photo's sidecar");
            temp_folder dir;
            const std::string photos = dir.folder("photos");
            ingest_item item = test::local_item(source, photos + "/COPY.CR2", "", ingest_move,
                                                collision_skip);
            if (stream)
                (void)ingest_file_by_stream(item);
            else
                (void)ingest_file(item);
            EXPECT_EQ(item.result, ingest_success);
            EXPECT_EQ(names_in(photos), (std::vector<std::string>{"COPY.CR2", "COPY.xmp"}));
            EXPECT_EQ(read_text(photos + "/COPY.xmp"), "the photo's sidecar");
            std::vector<std::string> left;
            for (const std::string& name : names_in(on_card))
                left.push_back(read_text(join_path(on_card, name)));
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, (std::vector<std::string>{"the other raw", "the other raw's sidecar"}));
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

// Two sidecars of one name but for case, moved onto a card that can hold only one: the
// reader's lands, the other is not copied, the result says so, and the photo and both its
// sidecars stay where they were.
TEST(IngestFromAFuseCard, ATwinTheCardCannotHoldKeepsThePairAtTheSource) {
    const recording_log log(log_level::info);
    ASSERT_FALSE(ingest_home().path().empty());
    int skipped = 0;
    for (const test::fuse_volume kind : {test::fuse_volume::exfat, test::fuse_volume::fat}) {
        SCOPED_TRACE(test::fuse_volume_name(kind));
        const test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "the stream road" : "the file road");
            temp_folder dir;
            const std::string source = dir.file("photos/IMG_1.JPG", varied_bytes(4096));
            dir.file("photos/IMG_1.xmp", "the reader's sidecar");
            dir.file("photos/IMG_1.XMP", "another program's sidecar");
            const std::string folder = join_path(card.path(), stream ? "s" : "f");
            ASSERT_TRUE(make_folders(folder));
            ingest_item item =
                test::local_item(source, folder + "/IMG_1.JPG", "", ingest_move, collision_skip);
            if (stream)
                (void)ingest_file_by_stream(item);
            else
                (void)ingest_file(item);
            EXPECT_EQ(item.result, ingest_sidecar_not_copied);
            EXPECT_EQ(names_in(folder), (std::vector<std::string>{"IMG_1.JPG", "IMG_1.xmp"}));
            EXPECT_EQ(read_text(folder + "/IMG_1.xmp"), "the reader's sidecar");
            EXPECT_EQ(names_in(dir / "photos"),
                      (std::vector<std::string>{"IMG_1.JPG", "IMG_1.XMP", "IMG_1.xmp"}));
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE card can be mounted here";
}

}  // namespace
}  // namespace osb
