// Cards of one make in one reader slot (the same size and names: exFAT through exfat-fuse, each
// with its own volume serial, and FAT through fusefat, which gives no identity to read), and
// placements killed midway: the next run settles a note only on the card it was made on (where
// no identity tells, only where something this very placement made is found there), brings a
// sidecar still to come only from its own card onto its own and only beside the photo that
// placement made, finds the sidecar of a photo killed right after its name, and replays only
// what is left of a record that waits for its card.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/atomic_write.h"
#include "foundation/file_ops.h"
#include "foundation/log_recorder.h"
#include "foundation/placement_records.h"
#include "foundation/volume_calls.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/reader_slot.h"

namespace osb {
namespace {

using test::names_in;
using test::read_text;
using test::temp_folder;

constexpr const char* camera_folder = "DCIM/100CAM";

void write_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file's contents as the tests compare them: short texts as they are, photos by size.
std::string described(const std::string& text) {
    return text.size() < 100 ? text : std::to_string(text.size()) + " bytes";
}

// Every file under root (hidden ones too) with its contents described.
std::map<std::string, std::string> contents_under(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            out[std::filesystem::relative(entry.path(), root).string()] =
                described(read_text(entry.path()));
    return out;
}

// Where a child dies: at its nth create of a new file under its name, or its nth rename onto
// a name; or right after (right before) the no-replace rename or rename that gives a file the
// name ending in after_naming (before_naming).
struct kill_point {
    int create = 0;
    int rename = 0;
    const char* after_naming = nullptr;
    const char* before_naming = nullptr;
};

int creates = 0;
int renames = 0;
kill_point killing;
volume_calls system_calls;

bool ends_with(const char* path, const char* tail) {
    return tail != nullptr && std::string_view(path).ends_with(tail);
}

// The volume calls that die at `at`; the rest are the system's.
volume_calls killing_calls(const kill_point& at) {
    killing = at;
    system_calls = current_volume_calls();
    volume_calls calls;
    calls.create = [](const char* path, int flags, mode_t mode) {
        if (++creates == killing.create) ::raise(SIGKILL);
        return system_calls.create(path, flags, mode);
    };
    calls.rename = [](const char* from, const char* to) {
        if (++renames == killing.rename || ends_with(to, killing.before_naming)) ::raise(SIGKILL);
        const int done = system_calls.rename(from, to);
        if (done == 0 && ends_with(to, killing.after_naming)) ::raise(SIGKILL);
        return done;
    };
    calls.rename_no_replace = [](const char* from, const char* to) {
        if (ends_with(to, killing.before_naming)) ::raise(SIGKILL);
        const int done = system_calls.rename_no_replace(from, to);
        if (done == 0 && ends_with(to, killing.after_naming)) ::raise(SIGKILL);
        return done;
    };
    return calls;
}

// Runs body in a child whose data home (where the records are) is state; its exit code, or
// -1 when it was killed.
int in_child(const std::string& state, const std::function<int()>& body) {
    const test::child_result r = test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 100;
        recording_log quiet;
        return body();
    });
    return r.exited ? r.code : -1;
}

// A start-up settle in a child; 0 when its log holds said (or said is empty).
int settle_in_child(const std::string& state, const char* said = "") {
    return in_child(state, [&] {
        const recording_log log;
        (void)settle_unfinished_placements();
        return log.contains(said) ? 0 : 1;
    });
}

ingest_result ingest_in_child(const std::string& state, const ingest_item& item, bool stream,
                              const kill_point& at) {
    const int code = in_child(state, [&] {
        const scoped_volume_calls volume(killing_calls(at));
        ingest_item mine = item;
        if (stream)
            (void)ingest_file_by_stream(mine);
        else
            (void)ingest_file(mine);
        return static_cast<int>(mine.result);
    });
    return code < 0 ? ingest_result{} : static_cast<ingest_result>(code);
}

// The records that hold notes (a child that ends by _exit leaves its emptied record file, which
// the next settle removes).
std::size_t records_in(const std::string& state) {
    const std::string folder = state + "/kestrelview-server/unfinished";
    std::size_t holding = 0;
    if (std::filesystem::exists(folder))
        for (const std::string& name : names_in(folder))
            holding += !read_text(folder + "/" + name).empty();
    return holding;
}

// Both cards carry the camera's names: DCIM/100CAM/IMG_0001.JPG (bytes of one size, a sidecar
// beside it) and IMG_0002.JPG.
bool fill_cards(test::reader_slot& slot) {
    for (const char card : {'a', 'b'}) {
        if (!slot.insert(card)) return false;
        const std::string dcim = slot.path() + "/" + camera_folder;
        write_file(dcim + "/IMG_0001.JPG", test::varied_bytes(4096 + card));
        write_file(dcim + "/IMG_0001.xmp", std::string("card ") + card + "'s sidecar");
        write_file(dcim + "/IMG_0002.JPG", test::varied_bytes(5000 + card));
    }
    return slot.eject();
}

// A placement on card A killed at each kind of note, the next run with card B in the slot
// (alike, the same names, a file at the name the copy was to take): nothing on B is touched and
// the record waits; with A back the next run settles A. Alike also where neither card carries
// an identity to read.
TEST(CardSwapSettle, ANoteIsSettledOnlyOnTheCardItWasMadeOn) {
    ASSERT_FALSE(test::ingest_home().path().empty());
    struct row {
        const char* name;
        // What the killed child does on card A, whose camera folder is dcim; the local folder
        // holds what a copy takes from.
        std::function<int(const std::string& dcim, const std::string& local)> killed;
        // What card A's camera folder holds once settled.
        std::map<std::string, std::string> settled;
    };
    const std::string photo_1 = described(test::varied_bytes(4096 + 'a'));
    const std::string photo_2 = described(test::varied_bytes(5000 + 'a'));
    const std::string new_photo = described(test::varied_bytes(7000));
    const row rows[] = {
        {"a copy's temporary, killed at the reservation of its name",
         [](const std::string& dcim, const std::string& local) {
             const scoped_volume_calls volume(killing_calls({2, 0, nullptr}));
             return copy_file(local + "/new.JPG", dcim + "/IMG_0003.JPG", false) ? 0 : 1;
         },
         {{"IMG_0001.JPG", photo_1}, {"IMG_0001.xmp", "card a's sidecar"}, {"IMG_0002.JPG", photo_2}}},
        {"a copy's reservation, killed at its rename",
         [](const std::string& dcim, const std::string& local) {
             const scoped_volume_calls volume(killing_calls({0, 1, nullptr}));
             return copy_file(local + "/new.JPG", dcim + "/IMG_0003.JPG", false) ? 0 : 1;
         },
         {{"IMG_0001.JPG", photo_1}, {"IMG_0001.xmp", "card a's sidecar"}, {"IMG_0002.JPG", photo_2}}},
        {"an old sidecar moved aside, killed as the new photo takes its name",
         [](const std::string& dcim, const std::string&) {
             const scoped_volume_calls volume(killing_calls({0, 2, nullptr}));
             const auto prepared = [](const std::string& path, const std::string& text,
                                      pending_replacement& out) {
                 file_identity id;
                 if (!identify_path(path, id)) return false;
                 const std::span<const std::uint8_t> piece(
                     reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                 return prepare_replacement(path, std::span(&piece, 1), id, {}, out);
             };
             pending_replacement sidecar, photo;
             if (!prepared(dcim + "/IMG_0001.xmp", "new sidecar", sidecar) ||
                 !prepared(dcim + "/IMG_0001.JPG", "new photo", photo))
                 return 1;
             pending_replacement* both[] = {&sidecar, &photo};
             return static_cast<int>(commit_together(both));
         },
         {{"IMG_0001.JPG", photo_1}, {"IMG_0001.xmp", "card a's sidecar"}, {"IMG_0002.JPG", photo_2}}},
        {"a sidecar still to come, killed at its temporary",
         [](const std::string& dcim, const std::string& local) {
             ingest_item item = test::local_item(local + "/new.JPG", dcim + "/IMG_0003.JPG", "",
                                                 ingest_copy, collision_skip);
             const scoped_volume_calls volume(killing_calls({3, 0, nullptr}));
             (void)ingest_file(item);
             return 1;
         },
         {{"IMG_0001.JPG", photo_1},
          {"IMG_0001.xmp", "card a's sidecar"},
          {"IMG_0002.JPG", photo_2},
          {"IMG_0003.JPG", new_photo},
          {"IMG_0003.xmp", "the new photo's ratings"}}},
    };
    for (const test::slot_volume kind : {test::slot_volume::exfat, test::slot_volume::fat})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(test::slot_volume_name(kind)) + ": " + r.name);
            test::reader_slot slot(kind);
            if (!slot.reason().empty() || !fill_cards(slot)) {
                std::printf("skipped: %s\n", slot.reason().c_str());
                break;
            }
            temp_folder dir;
            const std::string state = dir.folder("state");
            const std::string local = dir.folder("local");
            write_file(local + "/new.JPG", test::varied_bytes(7000));
            write_file(local + "/new.xmp", "the new photo's ratings");
            const std::string dcim = slot.path() + "/" + camera_folder;
            // Card B holds a photo at the name the copy onto card A was to take (the camera's
            // next name), which no note may take for its own, nor bring a sidecar beside.
            ASSERT_TRUE(slot.insert('b')) << slot.reason();
            write_file(dcim + "/IMG_0003.JPG", "card b's own photo");

            ASSERT_TRUE(slot.insert('a')) << slot.reason();
            EXPECT_EQ(in_child(state, [&] { return r.killed(dcim, local); }), -1) << "killed";
            ASSERT_EQ(records_in(state), 1u);

            ASSERT_TRUE(slot.insert('b')) << slot.reason();
            const auto card_b = contents_under(slot.path());
            EXPECT_EQ(settle_in_child(state, kind == test::slot_volume::exfat
                                                 ? "is not on the volume it was on"
                                                 : "carries no identity"),
                      0)
                << "said why";
            EXPECT_EQ(contents_under(slot.path()), card_b) << "card B is left as it was";
            EXPECT_EQ(records_in(state), 1u) << "the record waits for card A";

            ASSERT_TRUE(slot.insert('a')) << slot.reason();
            EXPECT_EQ(settle_in_child(state), 0);
            std::map<std::string, std::string> settled;
            for (const auto& [name, text] : contents_under(dcim)) settled[name] = text;
            EXPECT_EQ(settled, r.settled);
            EXPECT_EQ(records_in(state), 0u) << "settled, the record goes";
        }
}

// A photo copied off card A, killed before its sidecar took its name: the sidecar is brought
// only from card A (edited since or not), never from another card of the same names, whose
// sidecar may even have the same size and time.
TEST(CardSwapSettle, ASidecarStillToComeIsBroughtOnlyFromItsOwnCard) {
    ASSERT_FALSE(test::ingest_home().path().empty());
    enum class meanwhile { another_card_alike, another_card, own_card_edited };
    struct row {
        const char* name;
        meanwhile what;
    };
    const row rows[] = {
        {"card B in, its sidecar of the same size and time", meanwhile::another_card_alike},
        {"card B in, its sidecar of its own", meanwhile::another_card},
        {"card A's sidecar edited, card A still in", meanwhile::own_card_edited},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test::reader_slot slot;
        if (!slot.reason().empty() || !fill_cards(slot)) GTEST_SKIP() << slot.reason();
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string photos = dir.folder("photos");
        const std::string dcim = slot.path() + "/" + camera_folder;
        const std::string sidecar = dcim + "/IMG_0001.xmp";
        ASSERT_TRUE(slot.insert('a')) << slot.reason();
        struct stat a_sidecar;
        ASSERT_EQ(::stat(sidecar.c_str(), &a_sidecar), 0);
        const ingest_item item = test::local_item(dcim + "/IMG_0001.JPG", photos + "/IMG0001.JPG",
                                                  "", ingest_copy, collision_skip);
        // The photo's temporary, then the sidecar's.
        EXPECT_EQ(ingest_in_child(state, item, false, {2, 0, nullptr}), ingest_result{});
        ASSERT_TRUE(test::exists_no_follow(photos + "/IMG0001.JPG")) << "the photo is in";
        ASSERT_FALSE(test::exists_no_follow(photos + "/IMG0001.xmp"));

        std::string expected = "card a's sidecar";
        if (r.what == meanwhile::own_card_edited) {
            write_file(sidecar, "card a's sidecar, edited");
            expected = "card a's sidecar, edited";
        } else {
            ASSERT_TRUE(slot.insert('b')) << slot.reason();
            if (r.what == meanwhile::another_card_alike) {
                write_file(sidecar, "card b's sidecar");
                const timespec times[2] = {a_sidecar.st_atim, a_sidecar.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, sidecar.c_str(), times, 0), 0);
            } else {
                write_file(sidecar, "card b's sidecar, of another length");
            }
            EXPECT_EQ(settle_in_child(state), 0);
            EXPECT_FALSE(test::exists_no_follow(photos + "/IMG0001.xmp"))
                << "card B's sidecar is not brought";
            EXPECT_EQ(records_in(state), 1u) << "the record waits for card A";
            ASSERT_TRUE(slot.insert('a')) << slot.reason();
        }
        EXPECT_EQ(settle_in_child(state), 0);
        EXPECT_EQ(read_text(photos + "/IMG0001.xmp"), expected);
        EXPECT_EQ(records_in(state), 0u);
    }
}

// Killed right after the photo took its name, on the disk and on an exFAT card, by either
// road: the next run brings the photo's sidecar.
TEST(CardSwapSettle, AKillRightAfterThePhotosNameLeavesItsSidecarNoted) {
    ASSERT_FALSE(test::ingest_home().path().empty());
    for (const bool card : {false, true})
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(card ? "onto an exFAT card" : "onto the disk") +
                         (stream ? ", stream road" : ", file road"));
            test::reader_slot slot;
            if (card && (!slot.reason().empty() || !slot.insert('a'))) {
                std::printf("skipped: %s\n", slot.reason().c_str());
                continue;
            }
            temp_folder dir;
            const std::string state = dir.folder("state");
            const std::string photos = card ? slot.path() : dir.folder("photos");
            const std::string source = dir.file("card/IMG_0001.JPG", test::varied_bytes(8192));
            dir.file("card/IMG_0001.xmp", "the photo's ratings");
            const ingest_item item = test::local_item(source, photos + "/IMG0001.JPG", "",
                                                      ingest_copy, collision_skip);
            EXPECT_EQ(ingest_in_child(state, item, stream, {0, 0, "/IMG0001.JPG"}),
                      ingest_result{})
                << "killed";
            ASSERT_EQ(read_text(photos + "/IMG0001.JPG").size(), 8192u) << "the photo is in";
            ASSERT_FALSE(test::exists_no_follow(photos + "/IMG0001.xmp"));

            EXPECT_EQ(settle_in_child(state), 0);
            EXPECT_EQ(read_text(photos + "/IMG0001.xmp"), "the photo's ratings");
            EXPECT_EQ(records_in(state), 0u);
        }
}

// A record an older run wrote (its notes name a volume by device, kind and size alone, and a
// sidecar still to come by its source's size and time), its copy onto card A killed before the
// sidecar's name, on cards that carry no identity: the next run with card B in brings nothing
// onto B and the record waits; with card A back, where the copy's own temporary is found, it is
// settled.
TEST(CardSwapSettle, ARecordOfAnOlderRunWaitsForItsOwnCard) {
    test::reader_slot slot(test::slot_volume::fat);
    if (!slot.reason().empty() || !fill_cards(slot)) GTEST_SKIP() << slot.reason();
    temp_folder dir;
    const std::string state = dir.folder("state");
    const std::string local = dir.folder("local");
    write_file(local + "/new.xmp", "the new photo's ratings");
    const std::string dcim = slot.path() + "/" + camera_folder;
    ASSERT_TRUE(slot.insert('b')) << slot.reason();
    write_file(dcim + "/IMG_0003.JPG", "card b's own photo");
    ASSERT_TRUE(slot.insert('a')) << slot.reason();
    write_file(dcim + "/IMG_0003.JPG", "card a's new photo");
    write_file(dcim + "/.copy-k2x9qe", "the sidecar's copy, cut short");

    struct stat folder, sidecar;
    struct statfs volume;
    ASSERT_EQ(::stat(dcim.c_str(), &folder), 0);
    ASSERT_EQ(::statfs(dcim.c_str(), &volume), 0);
    ASSERT_EQ(::stat((local + "/new.xmp").c_str(), &sidecar), 0);
    const std::string at = "@" + std::to_string(folder.st_dev) + ":" +
                           std::to_string(volume.f_type) + ":" + std::to_string(volume.f_blocks);
    write_file(state + "/kestrelview-server/unfinished/4242-oldrecord1.rec",
               "+3\tS" + at + "\t" + dcim + "/IMG_0003.xmp\t" + local + "/new.xmp\t" + dcim +
                   "/IMG_0003.JPG\t" + std::to_string(sidecar.st_size) + ":" +
                   std::to_string(sidecar.st_mtim.tv_sec) + "\n+4\tT" + at + "\t" + dcim +
                   "/.copy-k2x9qe\n");

    ASSERT_TRUE(slot.insert('b')) << slot.reason();
    const auto card_b = contents_under(slot.path());
    EXPECT_EQ(settle_in_child(state, "carries no identity"), 0) << "said why";
    EXPECT_EQ(contents_under(slot.path()), card_b) << "card B is left as it was";
    EXPECT_EQ(records_in(state), 1u) << "the record waits for card A";

    ASSERT_TRUE(slot.insert('a')) << slot.reason();
    EXPECT_EQ(settle_in_child(state), 0);
    EXPECT_FALSE(test::exists_no_follow(dcim + "/.copy-k2x9qe"));
    EXPECT_EQ(read_text(dcim + "/IMG_0003.xmp"), "the new photo's ratings");
    EXPECT_EQ(records_in(state), 0u);
}

// Killed right before the photo took its name, by either road, and another file then put at
// that name: the next run brings the photo's sidecar beside no file but the photo its note was
// written for, and removes the copy left under its hidden name.
TEST(CardSwapSettle, ASidecarComesOnlyBesideThePhotoItsNoteWasWrittenFor) {
    ASSERT_FALSE(test::ingest_home().path().empty());
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream road" : "file road");
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string photos = dir.folder("photos");
        const std::string source = dir.file("card/IMG_0001.JPG", test::varied_bytes(8192));
        dir.file("card/IMG_0001.xmp", "the photo's ratings");
        const ingest_item item = test::local_item(source, photos + "/IMG0001.JPG", "",
                                                  ingest_copy, collision_skip);
        EXPECT_EQ(ingest_in_child(state, item, stream, {0, 0, nullptr, "/IMG0001.JPG"}),
                  ingest_result{})
            << "killed";
        ASSERT_FALSE(test::exists_no_follow(photos + "/IMG0001.JPG"));
        write_file(photos + "/IMG0001.JPG", "another photo, of the user's own");

        EXPECT_EQ(settle_in_child(state), 0);
        EXPECT_EQ(names_in(photos), std::vector<std::string>{"IMG0001.JPG"});
        EXPECT_EQ(read_text(photos + "/IMG0001.JPG"), "another photo, of the user's own");
        EXPECT_EQ(records_in(state), 0u);
    }
}

// A record waiting for its card replays only what is left: what was settled at one start is
// not done again at the next (an empty file the user made since at a name a copy once
// reserved stays), nor said again in the log.
TEST(CardSwapSettle, AWaitingRecordReplaysOnlyWhatIsLeft) {
    ASSERT_FALSE(test::ingest_home().path().empty());
    test::reader_slot slot;
    if (!slot.reason().empty() || !slot.insert('a')) GTEST_SKIP() << slot.reason();
    temp_folder dir;
    const std::string state = dir.folder("state");
    const std::string local = dir.folder("local");
    const std::string reserved = local + "/IMG_0009.JPG";
    const std::string on_card = slot.path() + "/" + camera_folder + "/.copy-abcdef";
    write_file(on_card, "a copy cut short");
    EXPECT_EQ(in_child(state,
                       [&] {
                           unfinished_note card_note, local_note;
                           card_note.temporary(on_card);
                           local_note.reservation(reserved);
                           write_file(reserved, "");
                           ::raise(SIGKILL);
                           return 0;
                       }),
              -1);
    ASSERT_TRUE(slot.eject());

    const char* const settled_line = "leftovers of file placements";
    EXPECT_EQ(settle_in_child(state, settled_line), 0) << "the reservation is settled";
    EXPECT_FALSE(test::exists_no_follow(reserved));
    EXPECT_EQ(records_in(state), 1u) << "the record waits for the card";

    write_file(reserved, "");  // the user's own empty file, made since
    EXPECT_EQ(settle_in_child(state, settled_line), 1) << "not done nor said again";
    EXPECT_TRUE(test::exists_no_follow(reserved)) << "the user's file stays";
    EXPECT_EQ(records_in(state), 1u);

    ASSERT_TRUE(slot.insert('a')) << slot.reason();
    EXPECT_EQ(settle_in_child(state), 0);
    EXPECT_FALSE(test::exists_no_follow(on_card));
    EXPECT_TRUE(test::exists_no_follow(reserved));
    EXPECT_EQ(records_in(state), 0u);
}

}  // namespace
}  // namespace osb
