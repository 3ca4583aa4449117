// The dispatch of data requests: the body's pairs, the command check, the client's sign, the
// arguments each operation receives and the answers and results of the list commands.
#include <gtest/gtest.h>

#include <set>

#include "server/protocol/data_commands.h"
#include "server/protocol/process_request.h"
#include "server/servlets/metadata_servlet.h"
#include "server/source/desktop_data_source.h"
#include "tests/server/data_fixture.h"
#include "tests/server/recording_notifier.h"

namespace osb::test {
namespace {

// Records what the operations were given and answers set texts.
class recording_source : public server_data_source {
  public:
    recording_source() = default;

    // Stands in for a folder scan: logs the folder it was given and always answers two records, so
    // the result of 2 and the answer "files=r1;r2" expected below follow from this fixed list.
    void fs_scan_file_list(const std::string& folder, string_list& records) override {
        calls.push_back("files:" + folder);
        records = {"r1", "r2"};
    }
    // Keeps the whole path list it was passed and reports only its first entry as done, so a
    // recycle answer names one path and its result is 1.
    void fs_recycle_file_list(const string_list& paths, string_list& done) override {
        received = paths;
        done = {paths.front()};
    }
    // Logs one line per call, joining the path and the three values with "|", and reports failure
    // only for "/no.jpg", which lets the label test see which paths the answer leaves out.
    bool meta_write_coloring_rating_flagging(const std::string& path, const std::string& coloring,
                                             const std::string& rating,
                                             const std::string& flagging) override {
        calls.push_back(path + "|" + coloring + "|" + rating + "|" + flagging);
        return path != "/no.jpg";
    }
    // Logs the size it was handed and fills the answer with the bytes of "jpeg:" plus the path;
    // the assignment is checked inside the operation, so a refused assignment fails the test that
    // made the request.
    void resized_image(int size, const std::string& path, pix::data& answer) override {
        sizes.push_back(size);
        const std::string text = "jpeg:" + path;
        EXPECT_TRUE(
            answer.assign({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    }

    // Each entry is one logged call, in call order; tests compare the whole list to prove both the
    // arguments and the number of calls.
    string_list calls;
    string_list received;
    // The resolution sizes passed to resized_image, one per call.
    std::vector<int> sizes;
};

// The three results a test checks after one request: the value process_request returned, and the
// sign and answer it left on the request.
struct dispatched {
    int result;
    std::string datasign;
    std::string answer;
};

// Builds the request from a command name and a raw body, runs it against the source and copies out
// what it produced; the request itself is dropped on return.
dispatched dispatch(recording_source& source, const std::string& command,
                    const std::string& body) {
    data_source_request request = make_data_request(command, body);
    dispatched d{0, "", ""};
    d.result = process_request(&source, request);
    d.datasign = request.datasign;
    d.answer = request.answer;
    return d;
}

// Bodies are split at the three-character "&26", each pair's value starts after its first "=", and
// only the first pair of a name counts, so "path=/x&26y" hands the scan "/x".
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
        // A single logged call proves the scan ran once, with the value of the first path pair.
        EXPECT_EQ(source.calls, string_list{"files:" + r.path}) << r.body;
    }
}

// A refused request returns 0 and touches neither the request nor the source: the answer set
// before dispatch survives, the sign stays empty and no operation is logged.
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
        data_source_request request = make_data_request(r.command, r.body);
        // Seeded so the test can tell an untouched answer from one cleared or overwritten by the
        // dispatch.
        request.answer = "kept";
        EXPECT_EQ(process_request(&source, request), 0) << r.command;
        EXPECT_EQ(request.datasign, "") << r.command;
        EXPECT_EQ(request.answer, "kept") << r.command;
        EXPECT_TRUE(source.calls.empty()) << r.command;
    }
    // A null source is refused as well, even with a known command and a body.
    data_source_request request = make_data_request("fs_scan_file_list", "path=/p");
    EXPECT_EQ(process_request(nullptr, request), 0);
}

// meta_read and meta_write pass the command check and copy the sign but run nothing, answering
// empty with result 0; client_session stores its four values on the source and returns 1 with no
// answer.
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
    // These client fields are not declared in recording_source, so they belong to
    // server_data_source; the dispatch leaves the session's pair values there.
    EXPECT_EQ(source.client_path, "/c");
    EXPECT_EQ(source.client_username, "u");
    EXPECT_EQ(source.client_password, "p");
    EXPECT_EQ(source.client_appversion, "2");
    std::string all;
    source.get_supported_commands(all);
    // Supported commands come back as one ";"-joined text; 16 entries matches the size of the
    // command table checked below.
    EXPECT_EQ(split(all, ";").size(), 16u);
}

// Splitting "/a.jpg;;/b.jpg" at ";" yields three entries, the middle one empty, and the empty
// entry reaches the operation instead of being dropped.
TEST(DataDispatch, PathListsKeepEmptyEntries) {
    recording_source source;
    const dispatched d = dispatch(source, "fs_recycle_file_list", "path=/a.jpg;;/b.jpg&26datasign=s");
    EXPECT_EQ(source.received, (string_list{"/a.jpg", "", "/b.jpg"}));
    EXPECT_EQ(d.answer, "files=/a.jpg");
    // The result counts the paths reported done: one here.
    EXPECT_EQ(d.result, 1);
}

// The label operation is called once for each path with the same three values; the answer lists
// only paths whose call returned true, in request order, and the result is their count, so with
// "/no.jpg" failing among three paths the result is 2.
TEST(DataDispatch, LabelWritesRunOncePerPathWithTheSameValues) {
    recording_source source;
    const dispatched d = dispatch(
        source, "meta_write_coloring_rating_flagging",
        "path=/a.jpg;/no.jpg;/c.jpg&26coloring=Red&26rating=4&26flagging=&26datasign=s");
    EXPECT_EQ(source.calls, (string_list{"/a.jpg|Red|4|", "/no.jpg|Red|4|", "/c.jpg|Red|4|"}));
    EXPECT_EQ(d.answer, "files=/a.jpg;/c.jpg");
    EXPECT_EQ(d.result, 2);
}

// Each row pairs a resolution_size pair, or none, with the size the operation must receive: a
// missing, empty or "7" value gives 2560, "00" and "ab" give 1024, and a leading number such as
// "640px" or "-50" is passed as that number.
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
        // Appending with the "&26" separator keeps the size a pair of its own; without a pair the
        // body ends at the sign.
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
    // thumbnail_image is not overridden here: its answer stays empty, yet the sign is still
    // copied, unlike a refused request.
    const dispatched thumb = dispatch(source, "thumbnail_image", "path=/a.jpg&26datasign=s");
    EXPECT_EQ(thumb.answer, "");
    EXPECT_EQ(thumb.datasign, "s");
}

// One table, data_commands, lists the commands in this order; the source's inherited commands
// field must hold the same names in the same order.
TEST(DataCommandTable, NamesPathsWritesAndNoticesComeFromOneTable) {
    string_list names;
    for (const data_command& command : data_commands) names.emplace_back(command.name);
    EXPECT_EQ(names, (string_list{"fs_scan_folder_list", "fs_scan_file_list",
                                  "fs_recycle_file_list", "fs_search_file_list", "meta_read",
                                  "meta_write", "meta_rotate_image_left",
                                  "meta_rotate_image_right", "meta_read_exif",
                                  "meta_read_coloring_rating_flagging_access",
                                  "meta_write_coloring_rating_flagging", "thumbnail_image",
                                  "fullscreen_image", "fullresolution_image", "resized_image",
                                  "client_session"}));
    recording_source source;
    EXPECT_EQ(source.commands, names);

    // data_paths gives one "/name" path for 12 of the 16 commands; comparing as a set ignores
    // order, and the size check then rules out duplicates.
    const std::vector<std::string> paths = data_paths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{"/client_session", "/fs_scan_file_list",
                                     "/fs_scan_folder_list", "/fs_recycle_file_list",
                                     "/meta_rotate_image_left", "/meta_rotate_image_right",
                                     "/meta_write_coloring_rating_flagging", "/meta_read_exif",
                                     "/resized_image", "/thumbnail_image", "/fullscreen_image",
                                     "/fullresolution_image"}));
    EXPECT_EQ(paths.size(), 12u);

    // Rows give whether a command writes and the title of the notice posted when it fails; the
    // reading commands shown have an empty title.
    struct row {
        const char* name;
        bool writes;
        const char* title;
    } rows[] = {{"fs_recycle_file_list", true, "Move to trash"},
                {"meta_rotate_image_left", true, "Rotate Images"},
                {"meta_rotate_image_right", true, "Rotate Images"},
                {"meta_write_coloring_rating_flagging", true, "Change Metadata"},
                {"meta_write", true, "Change Metadata"},
                {"thumbnail_image", false, ""},
                {"meta_read_exif", false, ""},
                {"fs_scan_folder_list", false, ""}};
    for (const row& r : rows) {
        const data_command* command = find_data_command(r.name);
        ASSERT_NE(command, nullptr) << r.name;
        EXPECT_EQ(command->writes, r.writes) << r.name;
        EXPECT_EQ(command->failure_title, r.title) << r.name;
    }
    // Lookup is by exact name: an unknown name and one differing only in case both give null.
    EXPECT_EQ(find_data_command("hello"), nullptr);
    EXPECT_EQ(find_data_command("Thumbnail_image"), nullptr);
}

// A notice titled from the table, with the text "Error" and false as its third value, is posted
// only for a writing command whose result is 0 or -1; a positive result, a reading command or an
// unknown name posts nothing.
TEST(DataCommandTable, FailedEditsPostTheirNoticeOnly) {
    struct row {
        const char* command;
        int result;
        const char* title;  // nullptr: no notice
    } rows[] = {{"meta_rotate_image_left", 0, "Rotate Images"},
                {"meta_rotate_image_right", -1, "Rotate Images"},
                {"fs_recycle_file_list", 0, "Move to trash"},
                {"meta_write_coloring_rating_flagging", 0, "Change Metadata"},
                {"meta_write", 0, "Change Metadata"},
                {"meta_rotate_image_left", 1, nullptr},
                {"fs_recycle_file_list", 3, nullptr},
                {"thumbnail_image", 0, nullptr},
                {"meta_read", 0, nullptr},
                {"unknown", 0, nullptr}};
    for (const row& r : rows) {
        recording_notifier notifier;
        const data_source_request request = make_data_request(r.command, "");
        // The body is empty because only the command name and the result decide the notice.
        notify_request_failure(request, r.result, notifier);
        std::vector<std::tuple<std::string, std::string, bool>> expected;
        if (r.title) expected.emplace_back(r.title, "Error", false);
        EXPECT_EQ(notifier.posted(), expected) << r.command << " " << r.result;
    }
}

// With write_enabled off, a writing command runs no operation yet still copies the sign and
// answers the bare "files=" with result 0.
TEST(DataDispatch, WritingCommandsChangeNothingWithWritingOff) {
    recording_source source;
    source.write_enabled = false;
    const dispatched d = dispatch(source, "meta_write_coloring_rating_flagging",
                                  "path=/a.jpg;/c.jpg&26coloring=Red&26rating=4&26datasign=s");
    EXPECT_TRUE(source.calls.empty());
    EXPECT_EQ(d.answer, "files=");
    EXPECT_EQ(d.datasign, "s");
    EXPECT_EQ(d.result, 0);
    // Reading is not gated.
    EXPECT_EQ(dispatch(source, "fs_scan_file_list", "path=/p&26datasign=s").result, 2);
}

}  // namespace
}  // namespace osb::test
