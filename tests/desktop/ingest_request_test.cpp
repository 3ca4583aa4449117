// The ingest request: items built from its settings and ingested on the caller's thread, the
// number that succeeded as its answer; a destination folder that is empty or relative gives no
// item and touches nothing.
#include "desktop/ingest_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "foundation/url.h"
#include "tests/desktop/ingest_fixture.h"

namespace osb {
namespace {

using test::ingest_home;
using test::take_census;
using test::temp_folder;

// Every file under root, by its path relative to root.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& [path, digest] : take_census(root)) out.push_back(path);
    return out;
}

TEST(IngestRequest, IngestsTheBuiltItemsAndAnswersHowManySucceeded) {
    recording_log quiet;  // the reasons go to the log, not to the output
    ASSERT_FALSE(ingest_home().path().empty());
    temp_folder dir;
    ingest_file_request request;
    request.auto_delete = false;
    default_ingest_options(request.options);
    request.options.operation = ingest_move;
    request.options.collision_policy = collision_skip;
    request.options.destination_folder = dir / "photos";
    for (const char* name : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}) {
        const std::string path = dir / (std::string("card/") + name);
        if (std::string(name) != "IMG_2.JPG") dir.file(std::string("card/") + name, name);
        request.options.sources.emplace_back(make_url(path), "", "");
    }
    dir.file("card/IMG_1.xmp", "sidecar");

    const std::unique_ptr<thread_reponse> answer = request.execute();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code.value, 2);
    // Dated folders, names counted in source order; the missing second source keeps its number.
    const std::vector<std::string> made = files_under(dir / "photos");
    ASSERT_EQ(made.size(), 3u);
    EXPECT_NE(made[0].find("IMG"), std::string::npos);
    EXPECT_TRUE(made[0].ends_with("0001.JPG")) << made[0];
    EXPECT_TRUE(made[1].ends_with("0001.xmp")) << made[1];
    EXPECT_TRUE(made[2].ends_with("0003.JPG")) << made[2];
    EXPECT_TRUE(files_under(dir / "card").empty()) << "moved to the Trash";
}

TEST(IngestRequest, EmptyOrRelativeDestinationFolderIngestsNothing) {
    ASSERT_FALSE(ingest_home().path().empty());
    for (const std::string folder : {"", "photos", "./photos"}) {
        SCOPED_TRACE("\"" + folder + "\"");
        temp_folder dir;
        recording_log log;
        ingest_file_request request;
        request.auto_delete = false;
        default_ingest_options(request.options);
        request.options.operation = ingest_move;
        request.options.collision_policy = collision_replace;
        request.options.destination_folder = folder;
        request.options.sources.emplace_back(make_url(dir.file("card/IMG_1.JPG", "photo")), "", "");
        const test::census before = take_census(dir.path());
        const std::unique_ptr<thread_reponse> answer = request.execute();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->code.value, 0);
        EXPECT_EQ(take_census(dir.path()), before);
        EXPECT_FALSE(std::filesystem::exists("photos"));
    }
}

}  // namespace
}  // namespace osb
