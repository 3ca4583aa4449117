// The dispatch of data requests: the body's pairs, the command check, the client's sign, the
// arguments each operation receives and the answers and results of the list commands.
#include <gtest/gtest.h>

#include "server/desktop_data_source.h"
#include "server/process_request.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

// Records what the operations were given and answers set texts.
class recording_source : public server_data_source {
  public:
    recording_source() { commands.assign(data_source_commands.begin(), data_source_commands.end()); }

    void fs_scan_file_list(const std::string& folder, string_list& records) override {
        calls.push_back("files:" + folder);
        records = {"r1", "r2"};
    }
    void fs_recycle_file_list(const string_list& paths, string_list& done) override {
        received = paths;
        done = {paths.front()};
    }
    bool meta_write_coloring_rating_flagging(const std::string& path, const std::string& coloring,
                                             const std::string& rating,
                                             const std::string& flagging) override {
        calls.push_back(path + "|" + coloring + "|" + rating + "|" + flagging);
        return path != "/no.jpg";
    }
    void resized_image(int size, const std::string& path, pix::data& answer) override {
        sizes.push_back(size);
        const std::string text = "jpeg:" + path;
        answer.assign({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    string_list calls;
    string_list received;
    std::vector<int> sizes;
};

struct dispatched {
    int result;
    std::string datasign;
    std::string answer;
};

dispatched dispatch(recording_source& source, const std::string& command,
                    const std::string& body) {
    dispatched d{0, "", ""};
    d.result = process_request(&source, command, body, d.datasign, d.answer);
    return d;
}

TEST(DataDispatch, BodiesAreCutAtTheWholeSeparator) {
    struct row {
        std::string body;
        std::string path;      // what the operation receives
        std::string datasign;  // what the request copies out
    } rows[] = {
        {"path=/p&26datasign=s1", "/p", "s1"},
        {"path=/a&b&2/c&26datasign=s", "/a&b&2/c", "s"},             // "&" alone is no separator
        {"path=/x&26y&26datasign=s", "/x", "s"},                     // a value is cut at "&26"
        {"&26path=/first&26path=/second&26datasign=s", "/first", "s"},  // first pair wins
        {"path=/dir/a=b.jpg&26datasign=x=y", "/dir/a=b.jpg", "x=y"},   // after the first "="
        {"path&26datasign=s", "", "s"},                              // a name without "="
    };
    for (const row& r : rows) {
        recording_source source;
        const dispatched d = dispatch(source, "fs_scan_file_list", r.body);
        EXPECT_EQ(d.result, 2) << r.body;
        EXPECT_EQ(d.datasign, r.datasign) << r.body;
        EXPECT_EQ(d.answer, "files=r1;r2") << r.body;
        EXPECT_EQ(source.calls, string_list{"files:" + r.path}) << r.body;
    }
}

TEST(DataDispatch, RefusedRequestsDoNothing) {
    struct row {
        std::string command;
        std::string body;
    } rows[] = {
        {"fs_scan_file_list", ""},                   // "No data received"
        {"", "path=/p&26datasign=s"},                // no command
        {"FS_SCAN_FILE_LIST", "path=/p&26datasign=s"},  // names are compared exactly
        {"hello", "path=/p&26datasign=s"},
        {"fs_scan_file_list/", "path=/p&26datasign=s"},
    };
    for (const row& r : rows) {
        recording_source source;
        dispatched d{0, "", "kept"};
        d.result = process_request(&source, r.command, r.body, d.datasign, d.answer);
        EXPECT_EQ(d.result, 0) << r.command;
        EXPECT_EQ(d.datasign, "") << r.command;
        EXPECT_EQ(d.answer, "kept") << r.command;
        EXPECT_TRUE(source.calls.empty()) << r.command;
    }
    std::string sign, answer;
    EXPECT_EQ(process_request(nullptr, "fs_scan_file_list", "path=/p", sign, answer), 0);
}

TEST(DataDispatch, AcceptedCommandsWithoutOperation) {
    recording_source source;
    for (const std::string command : {"meta_read", "meta_write"}) {
        const dispatched d = dispatch(source, command, "datasign=s");
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.datasign, "s");
        EXPECT_EQ(d.answer, "");
    }
    const dispatched d = dispatch(source, "client_session",
                                  "path=/c&26username=u&26password=p&26appversion=2&26datasign=s");
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.answer, "");
    EXPECT_EQ(source.client_path, "/c");
    EXPECT_EQ(source.client_username, "u");
    EXPECT_EQ(source.client_password, "p");
    EXPECT_EQ(source.client_appversion, "2");
    std::string all;
    source.get_supported_commands(all);
    EXPECT_EQ(split(all, ";").size(), 16u);
}

TEST(DataDispatch, PathListsKeepEmptyEntries) {
    recording_source source;
    const dispatched d = dispatch(source, "fs_recycle_file_list", "path=/a.jpg;;/b.jpg&26datasign=s");
    EXPECT_EQ(source.received, (string_list{"/a.jpg", "", "/b.jpg"}));
    EXPECT_EQ(d.answer, "files=/a.jpg");
    EXPECT_EQ(d.result, 1);
}

TEST(DataDispatch, LabelWritesRunOncePerPathWithTheSameValues) {
    recording_source source;
    const dispatched d = dispatch(
        source, "meta_write_coloring_rating_flagging",
        "path=/a.jpg;/no.jpg;/c.jpg&26coloring=Red&26rating=4&26flagging=&26datasign=s");
    EXPECT_EQ(source.calls, (string_list{"/a.jpg|Red|4|", "/no.jpg|Red|4|", "/c.jpg|Red|4|"}));
    EXPECT_EQ(d.answer, "files=/a.jpg;/c.jpg");
    EXPECT_EQ(d.result, 2);
}

TEST(DataDispatch, ResizedImageSizes) {
    struct row {
        const char* pair;  // the resolution_size pair, or none
        int size;
    } rows[] = {{nullptr, 2560}, {"resolution_size=", 2560}, {"resolution_size=7", 2560},
                {"resolution_size=00", 1024}, {"resolution_size=ab", 1024},
                {"resolution_size=640", 640}, {"resolution_size=640px", 640},
                {"resolution_size=-50", -50}};
    for (const row& r : rows) {
        recording_source source;
        std::string body = "path=/p.jpg&26datasign=s";
        if (r.pair) body += std::string("&26") + r.pair;
        const dispatched d = dispatch(source, "resized_image", body);
        EXPECT_EQ(source.sizes, std::vector<int>{r.size}) << body;
        EXPECT_EQ(d.answer, "jpeg:/p.jpg");
        EXPECT_EQ(d.result, 1);
    }
}

TEST(DataDispatch, BaseOperationsAnswerEmptyLists) {
    // An operation a source does not serve leaves its list empty: the bare prefix, result 0.
    recording_source source;
    EXPECT_EQ(dispatch(source, "fs_scan_folder_list", "path=/&26datasign=s").answer, "folders=");
    const dispatched rotate = dispatch(source, "meta_rotate_image_left", "path=/a.jpg&26datasign=s");
    EXPECT_EQ(rotate.answer, "files=");
    EXPECT_EQ(rotate.result, 0);
    const dispatched thumb = dispatch(source, "thumbnail_image", "path=/a.jpg&26datasign=s");
    EXPECT_EQ(thumb.answer, "");
    EXPECT_EQ(thumb.datasign, "s");
}

}  // namespace
}  // namespace osb::test
