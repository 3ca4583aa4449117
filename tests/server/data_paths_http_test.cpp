// The data paths over HTTP with the real data source: listings, an image and a record framed
// as the client reads them, and answers that are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/server/data_fixture.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

class DataPathsHttp : public server_fixture {
  protected:
    void SetUp() override {
        home = &data_home();  // before the server and GLib start
        server_fixture::SetUp();
        data_source = serve_desktop_data;
    }
    // The answer after the frame's sign; fails the test when the frame is not as sent.
    static std::string unframe(const http_answer& answer, const std::string& sign) {
        EXPECT_EQ(answer.status, "200 OK");
        EXPECT_EQ(answer.headers.at("Content-Type"), "application/octet-stream");
        const std::string& body = answer.body;
        if (body.size() < 4 + sign.size()) return std::string();
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<std::uint8_t>(body[i]);
        EXPECT_EQ(length, sign.size());
        EXPECT_EQ(body.substr(4, sign.size()), sign);
        return body.substr(4 + sign.size());
    }
    const home_folders* home = nullptr;
    temp_folder dir;
};

TEST_F(DataPathsHttp, ListingsImagesAndRecords) {
    const std::string photo = make_photo(dir / "a=b.jpg", 400, 300);
    const std::string sign = "sign-\xC3\xA9";

    const std::string files = unframe(
        post_data("/fs_scan_file_list", "path=" + dir.path() + "&26datasign=" + sign), sign);
    const auto records = list_entries(files, "files=");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(field_map(parse_record(records[0])).at("name"), "a=b.jpg");

    const std::string folders =
        unframe(post_data("/fs_scan_folder_list", "path=/&26datasign=" + sign), sign);
    EXPECT_EQ(field_map(parse_record(list_entries(folders, "folders=")[0])).at("url"),
              home->pictures);

    const std::string jpeg =
        unframe(post_data("/thumbnail_image", "path=" + photo + "&26datasign=" + sign), sign);
    const auto [width, height] = jpeg_size(jpeg, dir / "answer.jpg");
    EXPECT_EQ(width * 3, height * 4);
    EXPECT_LE(height, 256);

    const std::string exif =
        unframe(post_data("/meta_read_exif", "path=" + photo + "&26datasign=" + sign), sign);
    EXPECT_EQ(field_keys(parse_record(exif)).size(), 30u);
}

TEST_F(DataPathsHttp, EditsReachTheFile) {
    const std::string photo = make_photo(dir / "edit.jpg");
    EXPECT_EQ(unframe(post_data("/meta_rotate_image_right", "path=" + photo + "&26datasign=s"),
                      "s"),
              "files=" + photo);
    EXPECT_EQ(unframe(post_data("/meta_write_coloring_rating_flagging",
                                "path=" + photo + "&26rating=2&26coloring=Green&26datasign=s"),
                      "s"),
              "files=" + photo);
    EXPECT_EQ(run_command("exiftool -n -s3 -IFD0:Orientation -XMP-xmp:Rating -XMP-xmp:Label " +
                          shell_quoted(photo)),
              "6\n2\nGreen\n");
    EXPECT_TRUE(notifier->posted().empty());
}

TEST_F(DataPathsHttp, EmptyAnswersAreBadRequests) {
    const std::string rows[][2] = {
        {"/meta_read_exif", "path=" + dir.path() + "/missing.jpg&26datasign=s"},
        {"/thumbnail_image", "path=/etc/passwd&26datasign=s"},
        {"/fs_scan_file_list", "path=" + dir.path()},  // no sign
        {"/client_session", "path=x&26datasign=s"},    // no answer
    };
    for (const auto& row : rows) {
        EXPECT_EQ(post_data(row[0], row[1]).status, "400 ERROR") << row[0];
    }
    // A trash request that did nothing tells the user.
    const std::string notes = dir.file("notes.txt");
    EXPECT_EQ(post_data("/fs_recycle_file_list", "path=" + notes + "&26datasign=s").body.substr(4),
              "sfiles=");
    EXPECT_TRUE(exists_no_follow(notes));
    bool told = false;
    for (const auto& [title, text, sound] : notifier->posted()) {
        told = told || (title == "Move to trash" && text == "Error");
    }
    EXPECT_TRUE(told);
}

}  // namespace
}  // namespace osb::test
