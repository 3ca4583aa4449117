// A file whose server announces another size than it sends (in its SIZE reply or its RETR's
// "150" reply) is a failed transfer on every road that fetches files: the FTP stream, the
// stream ingest and the import's fetch into the cache; nothing cut is kept or cached, and a
// server whose announcement holds gives the file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/cache_fetch.h"
#include "desktop/file_ingest.h"
#include "desktop/ftp_request.h"
#include "desktop/ftp_stream.h"
#include "desktop/import_image_job.h"
#include "desktop/import_settings.h"
#include "desktop/media_files.h"
#include "desktop/read_options.h"
#include "desktop/web_commands.h"
#include "foundation/log_recorder.h"
#include "imaging/image_file.h"
#include "tests/desktop/hostile_servers.h"
#include "tests/desktop/import_fixture.h"
#include "tests/desktop/ingest_fixture.h"

namespace osb::test {
namespace {

namespace fs = std::filesystem;

class FtpAnnouncedSize : public import_test {
  protected:
    void SetUp() override {
        import_test::SetUp();
        ASSERT_FALSE(ingest_home().path().empty());
        set_cache_time_threshold(0.0f);  // whatever is read is also written at the cache sizes
    }
    void TearDown() override {
        set_cache_time_threshold(1.2f);
        import_test::TearDown();
    }
};

struct announcement {
    const char* name;
    const char* mode;
    std::int64_t change;  // added to the file's size to make the announced size
};

TEST_F(FtpAnnouncedSize, ASizeOtherThanTheFileIsAFailureAndNothingCutIsKept) {
    recording_log log;  // the reasons go to the log
    const pix::test::bytes jpeg = quadrant_jpeg(1200, 900);
    const std::string photo = write("server/a.jpg", jpeg);
    const auto whole = static_cast<std::int64_t>(jpeg.size());
    const announcement cases[] = {
        {"SIZE says less than the file", "ftp_size_says", -whole * 2 / 5},
        {"the 150 reply says less than the file", "ftp_150_says", -whole * 2 / 5},
        {"SIZE says more than is sent", "ftp_size_says", 1000},
        {"the 150 reply says more than is sent", "ftp_150_says", 1000},
        {"SIZE says the file's size", "ftp_size_says", 0},
        {"the 150 reply says the file's size", "ftp_150_says", 0},
    };
    int n = 0;
    for (const announcement& c : cases) {
        SCOPED_TRACE(c.name);
        const bool holds = c.change == 0;
        hostile_server server(c.mode, whole + c.change, photo);
        ASSERT_NE(server.port(), 0);
        const open_option source("ftp://" + server.server() + "/DCIM/a.jpg", "alice", "s3cret");

        // The FTP stream, read into memory.
        ftp_stream stream;
        EXPECT_EQ(stream.open(source.url, source.user, source.password, ftp_stream_read), holds);
        EXPECT_EQ(stream.size.value, holds ? whole : 0);

        // The stream ingest, onto the disk.
        const std::string out = dir.folder("out" + std::to_string(++n));
        ingest_item item;
        item.source = source;
        item.destination.url = "file://" + out + "/a.jpg";
        EXPECT_EQ(ingest_file_by_stream(item), holds);
        EXPECT_EQ(item.result, holds ? ingest_success : ingest_source_unopened);
        if (holds)
            EXPECT_EQ(read_text(out + "/a.jpg"), std::string(jpeg.begin(), jpeg.end()));
        else
            EXPECT_TRUE(names_in(out).empty());

        // The import: the photo whole, or the placeholder and nothing in the cache.
        fs::remove_all(root);
        std::unique_ptr<read_options> request = new_read_options();
        request->synchronous.set(true);
        request->size = 0;
        request->pixel_type = 3;
        import_image_job::submit(source, request.get());
        if (holds) {
            EXPECT_EQ(request->image.width(), 1200);
            EXPECT_NE(request->rating.value(), -2);
        } else {
            EXPECT_EQ(request->rating.value(), -2);
            EXPECT_FALSE(fs::exists(fetched_copy_path(source, root)));
            for (const char* size : {"128", "256", "512", "1024", "2048", "full"})
                EXPECT_FALSE(fs::exists(root + "/" + size)) << size;
        }
    }
}

// A server that announces nothing is held to the size its caller was told (by a listing, or
// the import's earlier SIZE): another count is a failure, and nothing of it is kept.
TEST_F(FtpAnnouncedSize, ACountOtherThanTheCallerWasToldIsAFailure) {
    recording_log log;  // the reasons go to the log
    const std::string photo = dir.file("server/a.jpg", std::string(300'000, 'p'));
    hostile_server server("ftp_file_only", 0, photo);
    ASSERT_NE(server.port(), 0);
    const struct {
        std::int64_t told;
        int code;
        std::int64_t kept;
    } cases[] = {{182'738, CURLE_PARTIAL_FILE, 0},
                 {300'001, CURLE_PARTIAL_FILE, 0},
                 {300'000, 0, 300'000},
                 {-1, 0, 300'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        ftp_request request;
        request.auto_delete = false;
        request.set_url("ftp://" + server.server() + "/a.jpg");
        request.command = ftp_retr;
        request.user = "alice";
        request.password = "s3cret";
        request.expected_size = c.told;
        const std::unique_ptr<thread_reponse> made = request.execute();
        EXPECT_EQ(made->code.value, c.code);
        EXPECT_EQ(static_cast<ftp_reponse*>(made.get())->body.size.value, c.kept);
    }
}

}  // namespace
}  // namespace osb::test
