// The stream ingest to and from a real FTP server (pyftpdlib on loopback), judged on the
// server's disk: uploads land whole under their names, an existing server file is never
// overwritten, a read-only login creates nothing, and an FTP source is never deleted.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>

#include "desktop/file_ingest.h"
#include "desktop/transfer_settings.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "tests/desktop/ftp_server.h"
#include "tests/desktop/ingest_fixture.h"
#include "tests/desktop/settings_scope.h"

namespace osb {
namespace {

using test::ftp_server;
using test::ingest_home;
using test::read_text;
using test::take_census;
using test::temp_folder;

std::string url_on(const ftp_server& server, const std::string& path) {
    return "ftp://" + server.server() + "/" + path;
}

open_option login_at(const ftp_server& server, const std::string& path) {
    open_option o;
    o.url = url_on(server, path);
    o.user = server.user();
    o.password = server.password();
    return o;
}

// The names on the server's disk, hidden uploads included.
std::vector<std::string> server_names(const ftp_server& server) {
    return test::names_in(server.disk(""));
}

TEST(FileIngestFtp, UploadsLandWholeAndNothingIsOverwritten) {
    ASSERT_FALSE(ingest_home().path().empty());
    ftp_server server;
    ASSERT_GT(server.port(), 0);
    recording_log log(log_level::warning);
    temp_folder dir;
    const std::string photo(300'000, 'p');
    server.put("kept.JPG", "server photo");
    server.put("kept-backup.JPG", "server backup");

    struct row {
        const char* name;
        std::string destination, backup;
        std::uint8_t operation;
        std::uint8_t result;
        std::vector<std::string> sidecars;  // each goes up once, under the name it has
    };
    const row rows[] = {
        {"copy up", "a.JPG", "", ingest_copy, ingest_success, {".Xmp"}},
        {"move up, with a backup", "b.JPG", "b-backup.JPG", ingest_move, ingest_success,
         {".XMP", ".thm"}},
        {"destination on the server", "kept.JPG", "", ingest_move, ingest_destination_not_created,
         {".xmp"}},
        {"backup on the server", "c.JPG", "kept-backup.JPG", ingest_move,
         ingest_backup_not_created, {".xmp"}},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string card = "card" + std::to_string(++n);
        const std::string source = dir.file(card + "/IMG_1.JPG", photo);
        for (const std::string& extension : r.sidecars)
            dir.file(card + "/IMG_1" + extension, "sidecar " + extension);
        const test::census before = take_census(dir / card);
        ingest_item item;
        item.source.url = "file://" + source;
        item.destination = login_at(server, r.destination);
        if (!r.backup.empty()) item.backup = login_at(server, r.backup);
        item.sidecar_extensions = {".xmp", ".XMP", ".THM"};
        item.operation = r.operation;
        item.collision_policy = collision_replace;
        const bool reached = ingest_file_by_stream(item);
        EXPECT_EQ(item.result, r.result);
        EXPECT_EQ(reached, r.result == ingest_success);
        if (r.result == ingest_success) {
            EXPECT_EQ(server.read(r.destination), photo);
            const std::string stem = r.destination.substr(0, r.destination.size() - 4);
            std::vector<std::string> expected = {r.destination};
            for (const std::string& extension : r.sidecars) {
                EXPECT_EQ(server.read(stem + extension), "sidecar " + extension);
                expected.push_back(stem + extension);
            }
            std::vector<std::string> landed;
            for (const std::string& name : server_names(server))
                if (name.rfind(stem + ".", 0) == 0) landed.push_back(name);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(landed, expected) << "one copy of each sidecar, in its own case";
            if (!r.backup.empty()) {
                EXPECT_EQ(server.read(r.backup), photo);
            }
            // A move deletes the source and its sidecar once their uploads are confirmed.
            EXPECT_EQ(file_exists(source), r.operation == ingest_copy);
            for (const std::string& extension : r.sidecars)
                EXPECT_EQ(file_exists(dir / card + "/IMG_1" + extension),
                          r.operation == ingest_copy);
        } else {
            EXPECT_EQ(take_census(dir / card), before) << "a refused item lets go of nothing";
        }
    }
    EXPECT_EQ(server.read("kept.JPG"), "server photo");
    EXPECT_EQ(server.read("kept-backup.JPG"), "server backup");
    EXPECT_FALSE(std::filesystem::exists(server.disk("c.JPG")))
        << "nothing is uploaded before the backup is settled";
    for (const std::string& name : server_names(server))
        EXPECT_EQ(name.find(".part-"), std::string::npos) << "a hidden upload was left: " << name;
    EXPECT_TRUE(log.contains("exists on the server and is kept"));
    EXPECT_FALSE(log.contains(server.password())) << "no password in the log";
}

TEST(FileIngestFtp, ReadOnlyLoginCreatesNothingAndKeepsTheSource) {
    recording_log log;
    ASSERT_FALSE(ingest_home().path().empty());
    ftp_server server(false);
    ASSERT_GT(server.port(), 0);
    temp_folder dir;
    const std::string source = dir.file("card/IMG_1.JPG", std::string(200'000, 'r'));
    dir.file("card/IMG_1.xmp", "sidecar");
    const test::census before = take_census(dir / "card");
    for (const bool as_backup : {false, true}) {
        SCOPED_TRACE(as_backup ? "backup" : "destination");
        ingest_item item;
        item.source.url = "file://" + source;
        if (as_backup) {
            dir.folder("out");
            item.destination.url = "file://" + (dir / "out/a.JPG");
            item.backup = login_at(server, "a.JPG");
        } else {
            item.destination = login_at(server, "a.JPG");
        }
        item.sidecar_extensions = {".xmp"};
        item.operation = ingest_move;
        // The upload is refused when it is sent: as the destination the main copy ran and
        // failed (8, and no sidecar is sent without its photo); as the backup it stops the item
        // (9).
        EXPECT_EQ(ingest_file_by_stream(item), !as_backup);
        EXPECT_EQ(item.result, as_backup ? ingest_backup_incomplete : ingest_copy_incomplete);
        EXPECT_EQ(take_census(dir / "card"), before) << "the source and its sidecar stay";
        EXPECT_TRUE(server_names(server).empty()) << "nothing on the server";
        EXPECT_FALSE(file_exists(dir / "out/a.JPG"));
        EXPECT_TRUE(log.contains("the upload to")) << log.text();
    }
}

TEST(FileIngestFtp, DownloadsAreCopiedAndTheServerFileStays) {
    recording_log log;
    ASSERT_FALSE(ingest_home().path().empty());
    ftp_server server(false);
    ASSERT_GT(server.port(), 0);
    temp_folder dir;
    dir.folder("out");
    const std::string photo(250'000, 'd');
    server.put("IMG_1.JPG", photo);
    // A file is fetched to the disk, not into memory: the memory cap does not hold it back,
    // the disk cap does, and then nothing of it is left.
    transfer_settings small_memory;
    small_memory.memory_cap = 64 * 1024;
    transfer_settings small_disk;
    small_disk.disk_cap = 100'000;
    struct row {
        const char* name;
        std::string source;
        std::uint8_t result;
        transfer_settings settings;
    };
    const row rows[] = {
        {"a file on the server", "IMG_1.JPG", ingest_success, small_memory},
        {"no such file", "IMG_2.JPG", ingest_source_unopened, {}},
        {"a file past the disk cap", "IMG_1.JPG", ingest_source_unopened, small_disk},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const test::transfer_settings_scope scope(r.settings);
        std::filesystem::remove(dir / "out/IMG_1.JPG");
        ingest_item item;
        item.source = login_at(server, r.source);
        item.destination.url = "file://" + (dir / "out/" + r.source);
        item.operation = ingest_move;
        EXPECT_EQ(ingest_file_by_stream(item), r.result == ingest_success);
        EXPECT_EQ(item.result, r.result);
        if (r.result == ingest_success) {
            EXPECT_EQ(read_text(dir / "out/IMG_1.JPG"), photo);
        } else {
            EXPECT_TRUE(test::names_in(dir / "out").empty());
        }
    }
    EXPECT_EQ(server.read("IMG_1.JPG"), photo) << "a moved FTP source is not deleted";
    EXPECT_TRUE(test::leftover_temporaries(dir.path()).empty());
}

// A small volume of its own (tmpfs), mounted while the object lives; empty path() where the
// machine does not let the test mount one.
class small_volume {
  public:
    explicit small_volume(const std::string& at, std::int64_t bytes) : at_(at) {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
    }
    ~small_volume() {
        if (mounted_) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    small_volume(const small_volume&) = delete;
    small_volume& operator=(const small_volume&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

// A download lands in the destination's own temporary and takes the photo's name: a photo
// needs room once, so a volume with room for 1.3 times it takes it, whole.
TEST(FileIngestFtp, ADownloadNeedsRoomForThePhotoOnce) {
    recording_log log;
    ASSERT_FALSE(ingest_home().path().empty());
    ftp_server server(false);
    ASSERT_GT(server.port(), 0);
    temp_folder dir;
    const std::int64_t size = 5 << 20;
    std::string photo(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 131 % 251);
    server.put("IMG_1.JPG", photo);
    const std::string out = dir.folder("out");
    const small_volume volume(out, size * 13 / 10);
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    ingest_item item;
    item.source = login_at(server, "IMG_1.JPG");
    item.destination.url = "file://" + out + "/IMG_1.JPG";
    item.operation = ingest_copy;
    EXPECT_TRUE(ingest_file_by_stream(item));
    EXPECT_EQ(item.result, ingest_success);
    EXPECT_TRUE(read_text(out + "/IMG_1.JPG") == photo);
    EXPECT_EQ(test::names_in(out), (std::vector<std::string>{"IMG_1.JPG"}));
}

}  // namespace
}  // namespace osb
