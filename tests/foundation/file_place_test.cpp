// Putting files in place on volumes that refuse what the disk offers, acted out through
// volume_calls: a new file, a replaced one and a photo replaced together with a new sidecar
// land whole and leave nothing hidden; a process killed in the middle of a placement leaves
// what the next run settles (an empty reservation goes, an old sidecar moved aside comes back,
// a temporary goes).
#include "foundation/file_place.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/atomic_write.h"
#include "foundation/file_ops.h"
#include "foundation/log_recorder.h"
#include "foundation/volume_calls.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/mounted_card.h"
#include "tests/foundation/volume_fakes.h"

namespace osb {
namespace {

using test::names_in;
using test::read_text;
using test::temp_folder;

int refuse(int error) {
    errno = error;
    return -1;
}

// The volumes: each a set of refusals.
struct volume_row {
    const char* name;
    std::function<void(volume_calls&)> make;
};

constexpr auto no_links = test::refuse_links;

const volume_row volumes[] = {
    {"the disk", [](volume_calls&) {}},
    {"no no-replace rename, no exchange",
     [](volume_calls& c) {
         c.rename_no_replace = [](const char*, const char*) { return refuse(EINVAL); };
         c.exchange = [](const char*, const char*) { return refuse(EINVAL); };
     }},
    {"no links, no nameless files (exFAT)", no_links},
    {"no fchmod (FAT through FUSE)", test::refuse_links_and_modes},
    {"a mode it cannot hold",
     [](volume_calls& c) { c.fchmod = [](int, mode_t) { return refuse(EPERM); }; }},
    {"a rename that stamps the file anew",
     [](volume_calls& c) {
         no_links(c);
         c.rename = [](const char* from, const char* to) {
             if (::rename(from, to) != 0) return -1;
             return ::utimensat(AT_FDCWD, to, nullptr, 0);
         };
     }},
};

file_identity identity(const std::string& path) {
    file_identity id;
    EXPECT_TRUE(identify_path(path, id));
    return id;
}

bool write_text(const std::string& path, const std::string& text, const file_identity& expected,
                pending_replacement* out = nullptr) {
    const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (out != nullptr) return prepare_replacement(path, std::span(&piece, 1), expected, {}, *out);
    return replace_file(path, std::span(&piece, 1), expected);
}

// In a child whose data home is `state`, on a volume without links: a new sidecar and photo
// placed together, the child killed at its nth rename.
test::child_result replace_both_killed_at_rename(const std::string& state,
                                                 const std::string& sidecar,
                                                 const std::string& photo, int nth) {
    return test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
        static int renames = 0;
        static int kill_at = 0;
        kill_at = nth;
        volume_calls calls;
        no_links(calls);
        calls.rename = [](const char* from, const char* to) {
            if (++renames == kill_at) ::raise(SIGKILL);
            return ::rename(from, to);
        };
        const scoped_volume_calls volume(calls);
        pending_replacement new_sidecar, new_photo;
        if (!write_text(sidecar, "new sidecar", identity(sidecar), &new_sidecar) ||
            !write_text(photo, "new photo", identity(photo), &new_photo))
            return 11;
        pending_replacement* both[] = {&new_sidecar, &new_photo};
        return static_cast<int>(commit_together(both));
    });
}

TEST(FilePlace, NewAndReplacedFilesLandOnEveryVolume) {
    recording_log quiet;
    for (const volume_row& v : volumes) {
        SCOPED_TRACE(v.name);
        volume_calls calls;
        v.make(calls);
        const scoped_volume_calls volume(calls);
        temp_folder dir;
        const std::string photo = dir.file("IMG_1.CR2", "old photo");
        const std::string sidecar = dir / "IMG_1.xmp";

        // A new file, then the same file replaced.
        const std::string report = dir / "report.txt";
        ASSERT_TRUE(write_text(report, "first", identity(report)));
        EXPECT_EQ(read_text(report), "first");
        ASSERT_TRUE(write_text(report, "second", identity(report)));
        EXPECT_EQ(read_text(report), "second");

        // A new sidecar and the photo replaced together.
        pending_replacement new_sidecar, new_photo;
        ASSERT_TRUE(write_text(sidecar, "sidecar", identity(sidecar), &new_sidecar));
        ASSERT_TRUE(write_text(photo, "new photo", identity(photo), &new_photo));
        pending_replacement* both[] = {&new_sidecar, &new_photo};
        EXPECT_EQ(commit_together(both), 2u);
        EXPECT_EQ(read_text(sidecar), "sidecar");
        EXPECT_EQ(read_text(photo), "new photo");

        // The sidecar and the photo again, both replaced.
        ASSERT_TRUE(write_text(sidecar, "sidecar 2", identity(sidecar), &new_sidecar));
        ASSERT_TRUE(write_text(photo, "photo 2", identity(photo), &new_photo));
        EXPECT_EQ(commit_together(both), 2u);
        EXPECT_EQ(read_text(sidecar), "sidecar 2");
        EXPECT_EQ(read_text(photo), "photo 2");

        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"IMG_1.CR2", "IMG_1.xmp", "report.txt"}))
            << "nothing hidden stays";
    }
}

// The child is killed at its nth rename on a volume without links; the next run (another child)
// settles what it left.
TEST(FilePlace, WhatAKilledPlacementLeavesIsSettledByTheNextRun) {
    recording_log quiet;
    struct row {
        const char* name;
        bool sidecar_exists;
        int killed_at_rename;       // 1: the reservation's rename; for a replacement 1 moves aside
        const char* sidecar_after;  // nullptr: no sidecar
    };
    const row rows[] = {
        {"a new sidecar, killed before the rename onto its reservation", false, 1, nullptr},
        {"a replaced sidecar, killed after it was moved aside", true, 2, "old sidecar"},
        {"a replaced sidecar, killed before it was moved aside", true, 1, "old sidecar"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string photos = dir.folder("photos");
        const std::string photo = dir.file("photos/r5.CR2", "old photo");
        const std::string sidecar = photos + "/r5.xmp";
        if (r.sidecar_exists) dir.file("photos/r5.xmp", "old sidecar");

        const test::child_result killed =
            replace_both_killed_at_rename(state, sidecar, photo, r.killed_at_rename);
        ASSERT_FALSE(killed.exited) << "exit " << killed.code;

        const test::child_result next = test::run_in_child([&] {
            if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
            return settle_unfinished_placements() > 0 ? 0 : 1;
        });
        ASSERT_TRUE(next.exited);
        EXPECT_EQ(next.code, 0) << "something was settled";
        if (r.sidecar_after == nullptr) {
            EXPECT_EQ(names_in(photos), (std::vector<std::string>{"r5.CR2"}));
        } else {
            EXPECT_EQ(names_in(photos), (std::vector<std::string>{"r5.CR2", "r5.xmp"}));
            EXPECT_EQ(read_text(sidecar), r.sidecar_after);
        }
        EXPECT_EQ(read_text(photo), "old photo");
    }
}

// A copy killed the moment its temporary exists (on tmpfs, which keeps no mark on it) leaves
// nothing once the next run has settled: the temporary was noted before it was made.
TEST(FilePlace, ACopyKilledAsItsTemporaryIsMadeLeavesNothing) {
    recording_log quiet;
    temp_folder dir;
    const std::string state = dir.folder("state");
    const std::string source = dir.file("card/IMG_1.JPG", "photo");
    const std::string photos = dir.folder("photos");
    const test::child_result killed = test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
        volume_calls calls;
        calls.create = [](const char* path, int flags, mode_t mode) {
            const int fd = ::open(path, flags, mode);
            if (fd >= 0 && std::string_view(path).find("/.copy-") != std::string_view::npos)
                ::raise(SIGKILL);
            return fd;
        };
        const scoped_volume_calls volume(calls);
        return copy_file(source, photos + "/IMG_1.JPG", false) ? 0 : 11;
    });
    ASSERT_FALSE(killed.exited) << "exit " << killed.code;
    ASSERT_EQ(names_in(photos).size(), 1u) << "the temporary the kill left";

    const test::child_result next = test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
        return settle_unfinished_placements() > 0 ? 0 : 1;
    });
    ASSERT_TRUE(next.exited);
    EXPECT_EQ(next.code, 0);
    EXPECT_TRUE(names_in(photos).empty());
}

// A settle whose look at a noted item fails otherwise than with "not there" (a disk error) takes
// nothing for absent: it deletes and forgets nothing, says so, and the next run settles it.
TEST(FilePlace, ASettleWhoseLookFailsKeepsEverythingForTheNextRun) {
    recording_log quiet;
    struct row {
        const char* failing;
        bool aside;  // the look at the old file moved aside fails, else the one at its place
    };
    for (const row& r : {row{"the sidecar's place", false}, row{"the old sidecar aside", true}}) {
        SCOPED_TRACE(r.failing);
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string photos = dir.folder("photos");
        const std::string photo = dir.file("photos/r5.CR2", "old photo");
        const std::string sidecar = dir.file("photos/r5.xmp", "old sidecar");

        // Killed once the old sidecar is aside, before the new one took its place.
        const test::child_result killed = replace_both_killed_at_rename(state, sidecar, photo, 2);
        ASSERT_FALSE(killed.exited) << "exit " << killed.code;
        ASSERT_FALSE(test::exists_no_follow(sidecar)) << "the old sidecar is aside";
        const std::string records = state + "/kestrelview-server/unfinished";
        ASSERT_EQ(names_in(records).size(), 1u);

        const test::child_result failing = test::run_in_child([&] {
            if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
            static bool aside = false;
            static const std::string* place = nullptr;
            aside = r.aside;
            place = &sidecar;
            volume_calls calls;
            calls.lookup = [](const char* path, struct stat* out) {
                const bool hidden = std::string_view(path).find("/.") != std::string_view::npos;
                if (aside ? hidden : path == *place) {
                    errno = EIO;
                    return -1;
                }
                return ::lstat(path, out);
            };
            const scoped_volume_calls volume(calls);
            const recording_log log;
            (void)settle_unfinished_placements();
            return log.contains("cannot be looked at") ? 0 : 1;
        });
        ASSERT_TRUE(failing.exited);
        EXPECT_EQ(failing.code, 0) << "the log says why";
        int old_sidecars = 0;
        for (const std::string& name : names_in(photos))
            old_sidecars += read_text(photos + "/" + name) == "old sidecar";
        EXPECT_EQ(old_sidecars, 1) << "the old sidecar stays aside";
        EXPECT_EQ(names_in(records).size(), 1u) << "the record stays";

        const test::child_result next = test::run_in_child([&] {
            if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
            return settle_unfinished_placements() > 0 ? 0 : 1;
        });
        ASSERT_TRUE(next.exited);
        EXPECT_EQ(next.code, 0);
        EXPECT_EQ(names_in(photos), (std::vector<std::string>{"r5.CR2", "r5.xmp"}));
        EXPECT_EQ(read_text(sidecar), "old sidecar");
        EXPECT_EQ(read_text(photo), "old photo");
    }
}

// In a child whose data home is `state`, on a volume without links: a new photo copied in, the
// child killed at the rename onto the name its reservation holds (a 0-byte file under the
// photo's name, the whole copy under a hidden temporary name).
test::child_result copy_killed_onto_its_reservation(const std::string& state,
                                                    const std::string& source,
                                                    const std::string& target) {
    return test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
        volume_calls calls;
        no_links(calls);
        calls.rename = [](const char*, const char*) -> int {
            ::raise(SIGKILL);
            return -1;
        };
        const scoped_volume_calls volume(calls);
        return copy_file(source, target, false) ? 0 : 11;
    });
}

// A child settling with the data home `state` on a volume whose calls `make` sets; 0 when the
// log holds `said`.
test::child_result settle_saying(const std::string& state, void (*make)(volume_calls&),
                                 const char* said) {
    return test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
        volume_calls calls;
        make(calls);
        const scoped_volume_calls volume(calls);
        const recording_log log;
        (void)settle_unfinished_placements();
        return log.contains(said) ? 0 : 1;
    });
}

test::child_result settle_something(const std::string& state) {
    return test::run_in_child([&] {
        if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
        return settle_unfinished_placements() > 0 ? 0 : 1;
    });
}

// A settle that cannot remove or put back what a killed run left (a card switched to read-only,
// a disk error) keeps the record, says so, and the next run settles it: no 0-byte reservation
// stays under a photo's name, and the old sidecar comes back.
TEST(FilePlace, ASettleThatCannotRemoveOrPutBackKeepsTheRecordForTheNextRun) {
    recording_log quiet;
    struct row {
        const char* name;
        bool replaced_sidecar;  // else a new photo copied in
        void (*make)(volume_calls&);
        const char* said;
    };
    const row rows[] = {
        {"a copy's reservation on a read-only card", false,
         [](volume_calls& c) { c.unlink = [](const char*) { return refuse(EROFS); }; },
         "cannot be removed (Read-only file system)"},
        {"a copy's reservation on a failing disk", false,
         [](volume_calls& c) { c.unlink = [](const char*) { return refuse(EIO); }; },
         "cannot be removed (Input/output error)"},
        {"an old sidecar aside on a read-only card", true,
         [](volume_calls& c) { c.rename = [](const char*, const char*) { return refuse(EROFS); }; },
         "cannot be put back (Read-only file system)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string records = state + "/kestrelview-server/unfinished";
        const std::string photos = dir.folder("photos");
        const std::string photo = dir.file("photos/r5.CR2", "old photo");
        const std::string sidecar = photos + "/r5.xmp";
        std::vector<std::string> settled = {"r5.CR2"};
        if (r.replaced_sidecar) {
            dir.file("photos/r5.xmp", "old sidecar");
            const test::child_result killed =
                replace_both_killed_at_rename(state, sidecar, photo, 2);
            ASSERT_FALSE(killed.exited) << "exit " << killed.code;
            settled.push_back("r5.xmp");
        } else {
            const std::string source = dir.file("card/IMG_1.JPG", "new photo");
            const test::child_result killed =
                copy_killed_onto_its_reservation(state, source, photos + "/IMG_1.JPG");
            ASSERT_FALSE(killed.exited) << "exit " << killed.code;
            ASSERT_EQ(read_text(photos + "/IMG_1.JPG"), "") << "the reservation";
        }
        const std::vector<std::string> left = names_in(photos);
        ASSERT_EQ(names_in(records).size(), 1u);

        const test::child_result failing = settle_saying(state, r.make, r.said);
        ASSERT_TRUE(failing.exited);
        EXPECT_EQ(failing.code, 0) << "the log says why";
        if (r.replaced_sidecar) {
            int old_sidecars = 0;
            for (const std::string& name : names_in(photos))
                old_sidecars += read_text(photos + "/" + name) == "old sidecar";
            EXPECT_EQ(old_sidecars, 1) << "the old sidecar stays aside";
            EXPECT_FALSE(test::exists_no_follow(sidecar));
        } else {
            EXPECT_EQ(names_in(photos), left) << "nothing is taken for settled";
        }
        EXPECT_EQ(names_in(records).size(), 1u) << "the record stays";

        const test::child_result next = settle_something(state);
        ASSERT_TRUE(next.exited);
        EXPECT_EQ(next.code, 0);
        EXPECT_EQ(names_in(photos), settled);
        if (r.replaced_sidecar) {
            EXPECT_EQ(read_text(sidecar), "old sidecar");
        }
        EXPECT_TRUE(names_in(records).empty());
    }
}

// A checked copy cut short where its temporary cannot be removed (the card pulled out while the
// copy reads it back) keeps the temporary's note, and the next run with the card back removes
// it; a temporary already gone when the copy gives up leaves no note behind.
TEST(FilePlace, ACopyCutShortKeepsItsTemporarysNoteUntilTheTemporaryIsGone) {
    recording_log quiet;
    struct row {
        const char* name;
        void (*make)(volume_calls&, const std::string& card);
        bool left;  // the temporary stays on the card
    };
    const row rows[] = {
        {"the card pulled out", test::pulled_at_read_back, true},
        {"the temporary removed by another hand",
         [](volume_calls& c, const std::string&) {
             c.pread = [](int fd, void*, size_t, off_t) -> ssize_t {
                 char path[4096] = {};
                 const std::string link = "/proc/self/fd/" + std::to_string(fd);
                 if (::readlink(link.c_str(), path, sizeof path - 1) > 0) ::unlink(path);
                 return refuse(EIO);
             };
         },
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string state = dir.folder("state");
        const std::string records = state + "/kestrelview-server/unfinished";
        const std::string card = dir.folder("card");
        const std::string source = dir.file("IMG_1.JPG", "a photo");
        const test::child_result cut = test::run_in_child([&] {
            if (::setenv("XDG_DATA_HOME", state.c_str(), 1) != 0) return 10;
            volume_calls calls;
            r.make(calls, card);
            const scoped_volume_calls volume(calls);
            copy_check check;
            return copy_file(source, card + "/IMG_1.JPG", false, check) ? 1 : 0;
        });
        ASSERT_TRUE(cut.exited);
        EXPECT_EQ(cut.code, 0) << "the copy fails";
        // The child ended without its own clean-up: its record stays, empty when no note is.
        std::string notes;
        for (const std::string& name : names_in(records)) notes += read_text(records + "/" + name);
        const std::vector<std::string> left = names_in(card);
        if (!r.left) {
            EXPECT_EQ(left, std::vector<std::string>{});
            EXPECT_EQ(notes, "");
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(is_copy_temporary_name(left.front()));
        EXPECT_NE(notes.find(left.front()), std::string::npos) << "the temporary's note stays";

        const test::child_result back = settle_something(state);
        ASSERT_TRUE(back.exited);
        EXPECT_EQ(back.code, 0);
        EXPECT_EQ(names_in(card), std::vector<std::string>{});
        EXPECT_EQ(names_in(records), std::vector<std::string>{});
    }
}

// A record in the forms earlier runs wrote (the volume as device, kind and size; a sidecar
// still to come known by its source's size and time) still settles: its temporary goes, its
// sidecar is brought, and the record goes; one naming nothing that is there waits.
TEST(FilePlace, ARecordOfAnEarlierRunStillSettles) {
    recording_log quiet;
    temp_folder dir;
    const std::string state = dir.folder("state");
    const std::string records = dir.folder("state/kestrelview-server/unfinished");
    const std::string photos = dir.folder("photos");
    const std::string temporary = dir.file("photos/.copy-abc123", "a copy cut short");
    dir.file("photos/IMG_1.JPG", "the photo");
    const std::string source = dir.file("card/IMG_1.xmp", "its ratings");
    struct stat folder, sidecar;
    struct statfs volume;
    ASSERT_EQ(::stat(photos.c_str(), &folder), 0);
    ASSERT_EQ(::statfs(photos.c_str(), &volume), 0);
    ASSERT_EQ(::stat(source.c_str(), &sidecar), 0);
    const std::string seen = std::to_string(folder.st_dev) + ':' + std::to_string(volume.f_type) +
                             ':' + std::to_string(volume.f_blocks);
    std::ofstream(records + "/1-earlier.rec")
        << "+1\tT@" << seen << '\t' << temporary << "\n+2\tS@" << seen << '\t' << photos
        << "/IMG_1.xmp\t" << source << '\t' << photos << "/IMG_1.JPG\t" << sidecar.st_size << ':'
        << sidecar.st_mtim.tv_sec << '\n';
    std::ofstream(records + "/2-earlier.rec") << "+1\tT\t" << photos << "/.copy-gone00\n";

    const test::child_result settled = settle_something(state);
    ASSERT_TRUE(settled.exited);
    EXPECT_EQ(settled.code, 0);
    EXPECT_EQ(names_in(photos), (std::vector<std::string>{"IMG_1.JPG", "IMG_1.xmp"}));
    EXPECT_EQ(read_text(photos + "/IMG_1.xmp"), "its ratings");
    EXPECT_FALSE(test::exists_no_follow(records + "/1-earlier.rec"));
    EXPECT_TRUE(test::exists_no_follow(records + "/2-earlier.rec"))
        << "a note naming no volume and nothing there waits";
}

// A settle while the volume of a noted folder is away (its empty mount folder in its place)
// takes nothing there for absent: the record stays until the volume is back, and the old
// sidecar moved aside in its root folder then comes back under its name.
TEST(FilePlace, ASettleWhileTheFoldersVolumeIsAwayWaitsForItsReturn) {
    recording_log quiet;
    test::mounted_card card("KVSettle" + std::to_string(::getpid()));
    if (!card.reason().empty()) GTEST_SKIP() << card.reason();
    temp_folder dir;
    const std::string state = dir.folder("state");
    const std::string records = state + "/kestrelview-server/unfinished";
    const std::string photo = card.mount_point() + "/IMG.CR2";
    const std::string sidecar = card.mount_point() + "/IMG.xmp";
    std::ofstream(photo) << "old photo";
    std::ofstream(sidecar) << "old sidecar";
    const test::child_result killed = replace_both_killed_at_rename(state, sidecar, photo, 2);
    ASSERT_FALSE(killed.exited) << "exit " << killed.code;
    ASSERT_FALSE(test::exists_no_follow(sidecar)) << "the old sidecar is aside";

    ASSERT_TRUE(card.unmount());
    const test::child_result away = settle_saying(
        state, [](volume_calls&) {}, "is not on the volume it was on");
    ASSERT_TRUE(away.exited);
    EXPECT_EQ(away.code, 0) << "the log says why";
    EXPECT_EQ(names_in(records).size(), 1u) << "the record stays";

    ASSERT_TRUE(card.mount()) << card.reason();
    const test::child_result back = settle_something(state);
    ASSERT_TRUE(back.exited);
    EXPECT_EQ(back.code, 0);
    EXPECT_EQ(read_text(sidecar), "old sidecar");
    EXPECT_EQ(read_text(photo), "old photo");
    EXPECT_TRUE(names_in(records).empty());
}

}  // namespace
}  // namespace osb
