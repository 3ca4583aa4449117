// Sidecars on their way with their photo, on both ingest roads: a sidecar whose stem differs in
// case travels from a card that ignores case; of two sidecars of one extension, the one the
// metadata reader reads lands first and alone on a volume that ignores case; and a sidecar that
// changes while it is copied keeps its photo where it is, said in the result and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/log_recorder.h"
#include "foundation/volume_calls.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/volume_fakes.h"

namespace osb {
namespace {

using test::ingest_home;
using test::names_in;
using test::read_text;
using test::temp_folder;
using test::varied_bytes;

struct road {
    const char* name;
    bool stream;
    std::uint8_t operation;
    bool list;  // in a list of two photos of the card
};

const road roads[] = {
    {"local copy", false, ingest_copy, false},        {"local move", false, ingest_move, false},
    {"stream copy", true, ingest_copy, false},        {"stream move", true, ingest_move, false},
    {"local move, a list", false, ingest_move, true},
};

// Ingests the item by the road; the item as it ended.
ingest_item ingest(const road& r, ingest_item item, const temp_folder& dir) {
    if (r.list) {
        ingest_item first = test::local_item(dir.file("card/IMG_0000.JPG", "first photo"),
                                             url_path(item.destination.url) + ".first.JPG", "",
                                             r.operation, collision_skip);
        first.sidecar_extensions = item.sidecar_extensions;
        ingest_items_list items = {first, item};
        (void)ingest_items(items);
        return items.back();
    }
    if (r.stream)
        (void)ingest_file_by_stream(item);
    else
        (void)ingest_file(item);
    return item;
}

std::vector<std::string> without_first(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) {
        return n.find("IMG_0000") != n.npos || n.find(".first.") != n.npos;
    });
    return names;
}

TEST(IngestSidecars, ALowerCaseStemOnACardThatIgnoresCaseTravels) {
    recording_log quiet;
    ASSERT_FALSE(ingest_home().path().empty());
    struct stem {
        const char* what;
        std::string photo, sidecar;  // on the card
        std::string copy;            // the photo's copy, named by the ingest
    };
    const stem stems[] = {
        {"ASCII", "IMG_0001.JPG", "img_0001.xmp", "IMG0001"},
        {"beyond ASCII", "\xC3\x89T\xC3\x89_1.JPG", "\xC3\xA9t\xC3\xA9_1.xmp",
         "\xC3\x89T\xC3\x89_1"},
    };
    for (const test::spellings numbering :
         {test::spellings::own_inodes, test::spellings::one_inode})
        for (const stem& st : stems)
            for (const road& r : roads) {
                SCOPED_TRACE(std::string(r.name) + ", " + st.what + ", " +
                             test::spellings_name(numbering));
                temp_folder dir;
                volume_calls calls;
                test::ignore_case_below(calls, dir / "card", numbering);
                const scoped_volume_calls volume(calls);
                const std::string source = dir.file("card/" + st.photo, varied_bytes(4096));
                dir.file("card/" + st.sidecar, "the reader's sidecar");
                const std::string photos = dir.folder("photos");
                ingest_item item = test::local_item(source, photos + "/" + st.copy + ".JPG", "",
                                                    r.operation, collision_skip);
                item = ingest(r, item, dir);

                EXPECT_EQ(item.result, ingest_success);
                EXPECT_EQ(without_first(names_in(photos)),
                          (std::vector<std::string>{st.copy + ".JPG", st.copy + ".xmp"}));
                EXPECT_EQ(read_text(photos + "/" + st.copy + ".xmp"), "the reader's sidecar");
                const std::vector<std::string> card_after =
                    r.operation == ingest_move ? std::vector<std::string>{}
                                               : std::vector<std::string>{st.photo, st.sidecar};
                EXPECT_EQ(without_first(names_in(dir / "card")), card_after);
            }
}

// A twin the destination cannot hold beside the reader's sidecar is not copied: the result says
// a sidecar was not copied, and a move keeps the photo and all its sidecars where they are.
TEST(IngestSidecars, TheReadersSidecarLandsFirstAndAloneOnAVolumeThatIgnoresCase) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const test::spellings numbering :
         {test::spellings::own_inodes, test::spellings::one_inode})
        for (const road& r : roads) {
            SCOPED_TRACE(std::string(r.name) + ", " + test::spellings_name(numbering));
            const recording_log log(log_level::info);
            temp_folder dir;
            const std::string photos = dir.folder("photos");
            volume_calls calls;
            test::ignore_case_below(calls, photos, numbering);
            const scoped_volume_calls volume(calls);
            const std::string source = dir.file("card/IMG_0001.JPG", varied_bytes(4096));
            dir.file("card/IMG_0001.xmp", "the reader's sidecar");
            dir.file("card/IMG_0001.XMP", "another program's sidecar");
            ingest_item item =
                test::local_item(source, photos + "/IMG0001.JPG", "", r.operation, collision_skip);
            item = ingest(r, item, dir);

            EXPECT_EQ(item.result, ingest_sidecar_not_copied);
            EXPECT_EQ(without_first(names_in(photos)),
                      (std::vector<std::string>{"IMG0001.JPG", "IMG0001.xmp"}));
            EXPECT_EQ(read_text(photos + "/IMG0001.xmp"), "the reader's sidecar");
            EXPECT_TRUE(log.contains("IMG_0001.XMP\" was not copied: the volume"));
            EXPECT_EQ(without_first(names_in(dir / "card")),
                      (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.XMP", "IMG_0001.xmp"}))
                << "nothing leaves the card while a sidecar stays";
            if (r.operation == ingest_move) {
                EXPECT_TRUE(log.contains("stays where it is, with its sidecars"));
            }
        }
}

// The sidecar's copy has just taken its name when another program appends to the source.
TEST(IngestSidecars, ASidecarChangedWhileCopiedKeepsThePairWhereItIs) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const road& r : roads) {
        if (r.operation != ingest_move) continue;
        SCOPED_TRACE(r.name);
        const recording_log log(log_level::info);
        temp_folder dir;
        static std::string sidecar;
        sidecar = dir.file("card/IMG_0001.xmp", "the user's sidecar");
        volume_calls calls;
        calls.rename_no_replace = [](const char* from, const char* to) {
            const int done = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
            if (done == 0 && std::string_view(to).ends_with("IMG0001.xmp")) {
                FILE* f = ::fopen(sidecar.c_str(), "a");
                if (f != nullptr) {
                    std::fputs(", edited", f);
                    std::fclose(f);
                }
            }
            return done;
        };
        const scoped_volume_calls volume(calls);
        const std::string source = dir.file("card/IMG_0001.JPG", varied_bytes(4096));
        const std::string photos = dir.folder("photos");
        ingest_item item =
            test::local_item(source, photos + "/IMG0001.JPG", "", r.operation, collision_skip);
        item = ingest(r, item, dir);

        EXPECT_EQ(item.result, ingest_source_kept);
        EXPECT_TRUE(log.contains("IMG_0001.xmp\" changed while it was copied"));
        EXPECT_EQ(without_first(names_in(dir / "card")),
                  (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.xmp"}));
        EXPECT_EQ(read_text(sidecar), "the user's sidecar, edited");
        EXPECT_EQ(read_text(photos + "/IMG0001.xmp"), "the user's sidecar");
    }
}

}  // namespace
}  // namespace osb
