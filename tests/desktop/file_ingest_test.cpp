// The local ingest judged by a census: every file is hashed before and after, and each source
// byte must be at its source, its destination or in the Trash, with nothing replaced.
#include "desktop/file_ingest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "desktop/ingest_targets.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "foundation/path.h"
#include "foundation/url.h"
#include "tests/desktop/ingest_fixture.h"

namespace osb {
namespace {

using test::census;
using test::ingest_home;
using test::read_text;
using test::take_census;
using test::temp_folder;

std::string digest(const std::string& text) {
    return sha256_hex(sha256(text));
}

// What stands before an ingest, and what the collision policy makes of it.
struct collision_row {
    const char* name;
    std::uint8_t policy;
    bool destination, destination_sidecar, backup;  // already there
    std::uint8_t result;
};

const collision_row collision_rows[] = {
    {"nothing there, replace", collision_replace, false, false, false, ingest_success},
    {"nothing there, skip", collision_skip, false, false, false, ingest_success},
    {"nothing there, rename", collision_rename, false, false, false, ingest_success},
    {"nothing there, policy 7", 7, false, false, false, ingest_success},
    {"destination, replace", collision_replace, true, false, false, ingest_success},
    {"destination, skip", collision_skip, true, false, false, ingest_destination_exists},
    {"destination, rename", collision_rename, true, false, false, ingest_success},
    {"destination, policy 0", 0, true, false, false, ingest_destination_exists},
    {"destination, policy 4", 4, true, false, false, ingest_destination_exists},
    {"destination and sidecar, replace", collision_replace, true, true, false, ingest_success},
    {"destination and sidecar, skip", collision_skip, true, true, false, ingest_destination_exists},
    {"destination and sidecar, rename", collision_rename, true, true, false, ingest_success},
    {"backup, replace", collision_replace, false, false, true, ingest_success},
    {"backup, skip", collision_skip, false, false, true, ingest_destination_exists},
    {"backup, rename", collision_rename, false, false, true, ingest_success},
    {"backup, policy 9", 9, false, false, true, ingest_destination_exists},
    {"sidecar alone, replace", collision_replace, false, true, false, ingest_sidecar_not_copied},
    {"sidecar alone, rename", collision_rename, false, true, false, ingest_sidecar_not_copied},
    {"everything, replace", collision_replace, true, true, true, ingest_success},
    {"everything, skip", collision_skip, true, true, true, ingest_destination_exists},
    {"everything, rename", collision_rename, true, true, true, ingest_success},
};

bool is_time_stamped(const std::string& path, const std::string& original) {
    std::string folder, name, base, extension;
    split_path(original, folder, name);
    base_name(original, base);
    file_extension(original, extension);
    const std::regex stamped(folder + "/" + base +
                             R"(_\d{1,2}-\d{1,2}-\d{4}_\d{1,2}-\d{1,2}-\d{1,2})" + extension);
    return std::regex_match(path, stamped);
}

// Runs every row as a copy and as a move, with the local ingest or the stream ingest, and
// judges the outcome by a census. The stream ingest answers 4 where the local one answers 5 for
// an existing destination, and 7 for an existing backup; it deletes a moved source and sidecar
// instead of sending them to the Trash.
void judge_collision_table(bool by_stream) {
    ASSERT_FALSE(ingest_home().path().empty());
    recording_log log;
    int row_number = 0;
    for (const collision_row& row : collision_rows) {
        for (const std::uint8_t operation : {ingest_copy, ingest_move}) {
            const bool move = operation == ingest_move;
            SCOPED_TRACE(std::string(row.name) + (move ? ", move" : ", copy"));
            temp_folder dir;
            // Contents unique to the row, so that the shared Trash tells them apart.
            const std::string tag = (by_stream ? "s" : "") + std::to_string(++row_number);
            const std::string photo = "photo " + tag, sidecar = "sidecar " + tag;
            const std::string source = dir.file("card/IMG_1.CR2", photo);
            dir.file("card/IMG_1.xmp", sidecar);  // no IMG_1.XMP
            dir.folder("photos/2024/05/17");
            dir.folder("backup/2024-05-17");
            const std::string destination = dir / "photos/2024/05/17/IMG0001.CR2";
            const std::string backup = dir / "backup/2024-05-17/IMG0001.CR2";
            if (row.destination) dir.file("photos/2024/05/17/IMG0001.CR2", "old photo " + tag);
            if (row.destination_sidecar)
                dir.file("photos/2024/05/17/IMG0001.xmp", "old xmp " + tag);
            if (row.backup) dir.file("backup/2024-05-17/IMG0001.CR2", "old backup " + tag);

            const census before = take_census(dir.path());
            const census trash_before = take_census(test::trash_files_folder());
            ingest_item item = test::local_item(source, destination, backup, operation, row.policy);
            const bool reached_copy = by_stream ? ingest_file_by_stream(item) : ingest_file(item);
            std::uint8_t expected = row.result;
            if (by_stream && expected == ingest_destination_exists)
                expected =
                    row.destination ? ingest_destination_not_created : ingest_backup_not_created;
            const census after = take_census(dir.path());
            const census trash_after = take_census(test::trash_files_folder());

            EXPECT_EQ(item.result, expected);
            EXPECT_EQ(reached_copy,
                      row.result == ingest_success || row.result == ingest_sidecar_not_copied);
            EXPECT_TRUE(test::leftover_temporaries(dir.path()).empty());

            const bool ingested = reached_copy;
            const bool renamed = row.policy == collision_rename && ingested;
            const std::string final_destination = url_path(item.destination.url);
            const std::string final_backup = url_path(item.backup.url);
            EXPECT_EQ(final_destination != destination, renamed && row.destination);
            EXPECT_EQ(final_backup != backup, renamed && row.backup);
            if (final_destination != destination) {
                EXPECT_TRUE(is_time_stamped(final_destination, destination)) << final_destination;
            }
            if (final_backup != backup) {
                EXPECT_TRUE(is_time_stamped(final_backup, backup)) << final_backup;
            }

            // What the ingest made: the photo at its destination and backup, the sidecar beside
            // the destination unless a sidecar stood there already.
            std::multiset<std::string> made, trashed, deleted;
            if (ingested) {
                EXPECT_EQ(read_text(final_destination), photo);
                EXPECT_EQ(read_text(final_backup), photo);
                made = {digest(photo), digest(photo)};
                const std::string new_sidecar = replace_extension(final_destination, ".xmp");
                const bool sidecar_blocked = row.destination_sidecar && !row.destination;
                EXPECT_EQ(read_text(new_sidecar), sidecar_blocked ? "old xmp " + tag : sidecar);
                if (!sidecar_blocked) made.insert(digest(sidecar));
                EXPECT_FALSE(file_exists(replace_extension(final_destination, ".XMP")));
                // A move lets go of the photo with its sidecar once the sidecar's copy was
                // made; a sidecar that could not be copied keeps its photo with it.
                if (move && !sidecar_blocked) {
                    std::multiset<std::string>& let_go = by_stream ? deleted : trashed;
                    let_go.insert(digest(photo));
                    let_go.insert(digest(sidecar));
                }
                // Replace sends what stood there to the Trash, with the destination's sidecar.
                if (row.policy == collision_replace) {
                    if (row.destination) trashed.insert(digest("old photo " + tag));
                    if (row.destination && row.destination_sidecar)
                        trashed.insert(digest("old xmp " + tag));
                    if (row.backup) trashed.insert(digest("old backup " + tag));
                }
            }
            EXPECT_EQ(test::added_digests(trash_before, trash_after), trashed);

            // The census: every file that was there is still there unchanged unless it went to
            // the Trash (a replaced one has a new file at its place); every file added or
            // changed is one the ingest made.
            std::multiset<std::string> gone;
            for (const auto& [path, hash] : before) {
                const auto it = after.find(path);
                if (it == after.end() || it->second != hash) gone.insert(hash);
            }
            std::multiset<std::string> let_go = trashed;
            let_go.insert(deleted.begin(), deleted.end());
            EXPECT_EQ(gone, let_go) << "only what went to the Trash (or was moved) left its place";
            EXPECT_EQ(test::added_digests(before, after), made);
        }
    }
}

TEST(FileIngest, CollisionPolicyTableJudgedByCensus) {
    judge_collision_table(false);
}

TEST(FileIngestByStream, CollisionPolicyTableJudgedByCensus) {
    judge_collision_table(true);
}

// Replacing a photo keeps the sidecar another photo of its stem still reads, on both roads: a
// JPEG replaced beside its raw twin leaves the raw's ratings where they are; a raw replaced
// beside its JPEG takes its sidecar to the Trash, as before.
TEST(FileIngest, ReplacingAPhotoKeepsTheSidecarItsRawTwinReads) {
    ASSERT_FALSE(ingest_home().path().empty());
    recording_log quiet;
    struct row {
        const char* name;
        const char* replaced;  // the other of IMG_1.JPG and IMG_1.CR2 stays
        bool sidecar_stays;
    };
    const row rows[] = {
        {"the JPEG beside its raw", "IMG_1.JPG", true},
        {"the raw beside its JPEG", "IMG_1.CR2", false},
    };
    for (const bool stream : {false, true})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (stream ? ", the stream road" : ", the file road"));
            temp_folder dir;
            const std::string source = dir.file(std::string("card/") + r.replaced, "new photo");
            dir.file("photos/IMG_1.JPG", "old jpeg");
            dir.file("photos/IMG_1.CR2", "old raw");
            dir.file("photos/IMG_1.xmp", "the raw's ratings");
            ingest_item item = test::local_item(source, dir / (std::string("photos/") + r.replaced), "",
                                                ingest_copy, collision_replace);
            if (stream)
                (void)ingest_file_by_stream(item);
            else
                (void)ingest_file(item);
            EXPECT_EQ(item.result, ingest_success);
            EXPECT_EQ(read_text(dir / (std::string("photos/") + r.replaced)), "new photo");
            EXPECT_EQ(file_exists(dir / "photos/IMG_1.xmp"), r.sidecar_stays);
            if (r.sidecar_stays) EXPECT_EQ(read_text(dir / "photos/IMG_1.xmp"), "the raw's ratings");
        }
}

TEST(FileIngest, SourceAndDestinationChecks) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    temp_folder dir;
    const std::string source = dir.file("card/IMG_1.JPG", "photo");
    dir.file("card/IMG_1.xmp", "sidecar");
    dir.folder("out");
    dir.file("out/kept.JPG", "kept");
    struct row {
        const char* name;
        std::string source, destination, backup;
        std::uint8_t result;
        const char* why;  // in the log
    };
    const row rows[] = {
        {"missing local source", "file://" + (dir / "card/IMG_2.JPG"),
         "file://" + (dir / "out/a.JPG"), "", ingest_source_missing, "does not exist"},
        {"FTP source", "ftp://127.0.0.1/IMG_1.JPG", "file://" + (dir / "out/a.JPG"), "",
         ingest_source_unopened, "needs the stream ingest"},
        {"FTP destination", "file://" + source, "ftp://127.0.0.1/a.JPG", "",
         ingest_destination_not_created, "needs the stream ingest"},
        {"destination without a name", "file://" + source, "file://" + (dir / "out/.JPG"), "",
         ingest_destination_unnamed, "has no name"},
        {"destination without a folder", "file://" + source, "file://a.JPG", "",
         ingest_destination_unnamed, "has no name"},
        {"FTP backup", "file://" + source, "file://" + (dir / "out/a.JPG"), "ftp://127.0.0.1/a.JPG",
         ingest_backup_not_created, "needs the stream ingest"},
        {"relative destination", "file://" + source, "smb://host/out/a.JPG", "",
         ingest_destination_not_created, "no local path"},
        {"onto itself", "file://" + source, "file://" + source, "", ingest_destination_exists,
         "is the source itself"},
        {"backup in a missing folder", "file://" + source, "file://" + (dir / "out/a.JPG"),
         "file://" + (dir / "none/a.JPG"), ingest_backup_incomplete, "backup copy failed"},
        {"backup onto the destination", "file://" + source, "file://" + (dir / "out/a.JPG"),
         "file://" + (dir / "out/a.JPG"), ingest_backup_incomplete, "cannot be written there"},
        {"FTP backup: the file to replace stays", "file://" + source,
         "file://" + (dir / "out/kept.JPG"), "ftp://127.0.0.1/a.JPG", ingest_backup_not_created,
         "needs the stream ingest"},
    };
    const census before = take_census(dir.path());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::uint8_t operation : {ingest_copy, ingest_move}) {
            recording_log log;
            ingest_item item;
            item.source.url = r.source;
            item.destination.url = r.destination;
            item.backup.url = r.backup;
            item.sidecar_extensions = {".xmp"};
            item.operation = operation;
            item.collision_policy = collision_replace;
            EXPECT_FALSE(ingest_file(item));
            EXPECT_EQ(item.result, r.result);
            EXPECT_TRUE(log.contains(r.why)) << log.text();
            EXPECT_EQ(take_census(dir.path()), before) << "nothing made, nothing moved";
        }
    }
}

// A backslash is part of a name: a photo so named is moved, with its sidecar, by both ingests
// as itself, while the decoys that "\\" read as "/" would name stay as they are.
TEST(FileIngest, NamesWithBackslashesAreIngestedAsThemselves) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    using ingest_function = bool (*)(ingest_item&);
    const std::pair<const char*, ingest_function> ingests[] = {
        {"file ingest", ingest_file}, {"stream ingest", ingest_file_by_stream}};
    const std::string names[] = {"back\\slash", "\\lead", "two\\\\back"};
    for (const auto& [how, ingest] : ingests) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(how) + " " + name);
            temp_folder dir;
            const std::string source = dir.file("card/" + name + ".JPG", "photo " + name);
            dir.file("card/" + name + ".xmp", "sidecar " + name);
            std::string decoy = name;
            std::replace(decoy.begin(), decoy.end(), '\\', '/');
            dir.file("card/" + decoy + ".JPG", "decoy");
            dir.file("card/" + decoy + ".xmp", "decoy");
            dir.folder("out");
            const census decoys_before = take_census(dir / "card");

            ingest_item item =
                test::local_item(source, dir / "out/" + name + ".JPG",
                                 dir / "out/b-" + name + ".JPG", ingest_move, collision_skip);
            EXPECT_TRUE(ingest(item));
            EXPECT_EQ(item.result, ingest_success);
            EXPECT_EQ(read_text(dir / "out/" + name + ".JPG"), "photo " + name);
            EXPECT_EQ(read_text(dir / "out/" + name + ".xmp"), "sidecar " + name);
            EXPECT_EQ(read_text(dir / "out/b-" + name + ".JPG"), "photo " + name);
            // The source and its sidecar went to the Trash; only the decoys are left.
            EXPECT_FALSE(file_exists(source));
            EXPECT_FALSE(file_exists(dir / "card/" + name + ".xmp"));
            census decoys_after = take_census(dir / "card");
            census expected;
            for (const auto& [path, digest] : decoys_before)
                if (path.find('\\') == std::string::npos) expected[path] = digest;
            EXPECT_EQ(decoys_after, expected);
        }
    }
}

// A source that is a plain path is copied without an existence test and never let go; one that
// is not there ends as a failed copy.
TEST(FileIngest, PlainPathSourceIsCopiedButNeverLetGo) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    temp_folder dir;
    const std::string source = dir.file("card/IMG_1.JPG", "photo");
    dir.folder("out");
    ingest_item item = test::local_item(source, dir / "out/a.JPG", "", ingest_move, collision_skip);
    item.source.url = source;
    EXPECT_TRUE(ingest_file(item));
    EXPECT_EQ(item.result, ingest_success);
    EXPECT_EQ(read_text(source), "photo");
    EXPECT_EQ(read_text(dir / "out/a.JPG"), "photo");

    item.source.url = dir / "card/IMG_2.JPG";
    item.destination.url = make_url(dir / "out/b.JPG");
    EXPECT_TRUE(ingest_file(item));
    EXPECT_EQ(item.result, ingest_copy_incomplete);
    EXPECT_FALSE(file_exists(dir / "out/b.JPG"));
}

// A time-stamped name that is taken as well (a second ingest of that name within one second)
// gives way to the next numbered one.
TEST(FileIngest, TimeStampedNameThatIsTakenGivesTheNextNumberedOne) {
    recording_log quiet;  // the reasons go to the log, not to the output
    temp_folder dir;
    const std::string taken = dir.file("IMG0001.jpg", "old");
    dir.file("IMG0001_17-5-2024_9-3-7.jpg", "older");
    dir.file("IMG0001_17-5-2024_9-3-7_2.jpg", "oldest");
    dir.file("plain", "x");
    EXPECT_EQ(time_stamped_path(taken, "17-5-2024_9-3-7"), dir / "IMG0001_17-5-2024_9-3-7.jpg");
    EXPECT_EQ(time_stamped_path(dir / "plain", "1-2-2025_0-0-0"), dir / "plain_1-2-2025_0-0-0");
    EXPECT_EQ(renamed_path(taken, "17-5-2024_9-3-7", 0), dir / "IMG0001_17-5-2024_9-3-7.jpg");
    EXPECT_EQ(renamed_path(taken, "17-5-2024_9-3-7", 1), dir / "IMG0001_17-5-2024_9-3-7_2.jpg");
    EXPECT_EQ(renamed_path(dir / "plain", "1-2-2025_0-0-0", 2), dir / "plain_1-2-2025_0-0-0_3");
    const auto next = settle_ingest_target(taken, collision_rename, "17-5-2024_9-3-7");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->path, dir / "IMG0001_17-5-2024_9-3-7_3.jpg");
    EXPECT_FALSE(next->replaces);
    const auto free = settle_ingest_target(taken, collision_rename, "17-5-2024_9-3-8");
    ASSERT_TRUE(free);
    EXPECT_EQ(free->path, dir / "IMG0001_17-5-2024_9-3-8.jpg");
    EXPECT_FALSE(free->replaces);
    const auto replaced = settle_ingest_target(taken, collision_replace, "");
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->replaces);
    for (const std::uint8_t policy : {0, 2, 4, 255})
        EXPECT_FALSE(settle_ingest_target(taken, policy, "17-5-2024_9-3-8")) << int(policy);
    const auto open = settle_ingest_target(dir / "new.jpg", collision_skip, "");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->path, dir / "new.jpg");
    EXPECT_FALSE(open->replaces);
}

// A moved source is let go only while it and its copy still have what the checked copy found.
TEST(FileIngest, SourceIsLetGoOnlyWhileTheCopyMatches) {
    recording_log quiet;  // the reasons go to the log, not to the output
    temp_folder dir;
    struct row {
        const char* name;
        const char* source_after;       // written to the source after the copy, or null
        const char* destination_after;  // written to the copy, or null
        bool matches;
    };
    const row rows[] = {
        {"untouched", nullptr, nullptr, true},
        {"source grew", "photo and more", nullptr, false},
        {"source rewritten at the same size", "PHOTO", nullptr, false},
        {"copy rewritten", nullptr, "other", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string source = dir.file("card/IMG_1.JPG", "photo");
        std::filesystem::remove(dir / "out/IMG_1.JPG");
        dir.folder("out");
        copy_check check;
        ASSERT_TRUE(copy_file(source, dir / "out/IMG_1.JPG", false, check));
        // A rewrite within the same clock tick must still show: move the time on.
        const auto later = std::filesystem::last_write_time(source) + std::chrono::seconds(2);
        if (r.source_after) {
            dir.file("card/IMG_1.JPG", r.source_after);
            std::filesystem::last_write_time(source, later);
        }
        if (r.destination_after) {
            dir.file("out/IMG_1.JPG", r.destination_after);
            std::filesystem::last_write_time(dir / "out/IMG_1.JPG", later);
        }
        EXPECT_EQ(copy_still_matches(source, dir / "out/IMG_1.JPG", check), r.matches);
    }
    const std::string source = dir / "card/IMG_1.JPG";
    copy_check itself;
    ASSERT_TRUE(copy_file(source, dir / "card/copy.JPG", false, itself));
    EXPECT_TRUE(copy_still_matches(source, dir / "card/copy.JPG", itself));
    EXPECT_FALSE(copy_still_matches(source, source, itself)) << "never the source itself";
}

TEST(FileIngest, ItemsAreIngestedInOrderAndCounted) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    temp_folder dir;
    dir.folder("out");
    ingest_items_list none;
    EXPECT_EQ(ingest_items(none), 0);

    ingest_items_list items;
    for (const char* name : {"a", "b", "c"}) {
        const std::string source = name == std::string("b")
                                       ? dir / "card/b.JPG"
                                       : dir.file(std::string("card/") + name + ".JPG", name);
        items.push_back(test::local_item(source, dir / ("out/" + std::string(name) + ".JPG"), "",
                                         ingest_copy, collision_skip));
    }
    EXPECT_EQ(ingest_items(items), 2);
    EXPECT_EQ(items[0].result, ingest_success);
    EXPECT_EQ(items[1].result, ingest_source_missing);
    EXPECT_EQ(items[2].result, ingest_success);
    // Again: the destinations now exist and are skipped.
    EXPECT_EQ(ingest_items(items), 0);
    EXPECT_EQ(items[0].result, ingest_destination_exists);
}

// The stream ingest's own checks: a location that is neither a local file nor on an FTP server
// gives no stream, and the item keeps its result unless a backup was asked for.
TEST(FileIngestByStream, SourceAndDestinationChecks) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    temp_folder dir;
    const std::string source = "file://" + dir.file("card/IMG_1.JPG", "photo");
    dir.file("card/IMG_1.xmp", "sidecar");
    dir.folder("out");
    const std::string destination = "file://" + (dir / "out/a.JPG");
    struct row {
        const char* name;
        std::string source, destination, backup;
        std::uint8_t result;
    };
    const row rows[] = {
        {"missing local source", "file://" + (dir / "card/IMG_2.JPG"), destination, "",
         ingest_source_missing},
        {"source of another kind", "smb://host/IMG_1.JPG", destination, "", ingest_not_done},
        {"source of another kind, with a backup", "smb://host/IMG_1.JPG", destination,
         "file://" + (dir / "out/b.JPG"), ingest_backup_incomplete},
        {"destination without a name", source, "file://" + (dir / "out/.JPG"), "",
         ingest_destination_unnamed},
        {"destination of another kind", source, dir / "out/a.JPG", "", ingest_not_done},
        {"destination in a missing folder", source, "file://" + (dir / "none/a.JPG"), "",
         ingest_destination_not_created},
        {"backup in a missing folder", source, destination, "file://" + (dir / "none/a.JPG"),
         ingest_backup_incomplete},
    };
    const census before = take_census(dir.path());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::uint8_t operation : {ingest_copy, ingest_move}) {
            ingest_item item;
            item.source.url = r.source;
            item.destination.url = r.destination;
            item.backup.url = r.backup;
            item.sidecar_extensions = {".xmp"};
            item.operation = operation;
            EXPECT_FALSE(ingest_file_by_stream(item));
            EXPECT_EQ(item.result, r.result);
            EXPECT_EQ(take_census(dir.path()), before) << "nothing made, nothing moved";
            EXPECT_TRUE(test::leftover_temporaries(dir.path()).empty());
        }
    }
}

}  // namespace
}  // namespace osb
