// The data paths over HTTP with the real data source: listings, an image and a record framed
// as the client reads them, and answers that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imaging/raw/dng_fixtures.h"
#include "tests/server/data_fixture.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

// Runs the data paths through the HTTP server fixture, with the real data source behind it.
class DataPathsHttp : public server_fixture {
  protected:
    void SetUp() override {
        home = &data_home();  // before the server and GLib start
        server_fixture::SetUp();
        // Points the server's data source at serve_desktop_data once the base fixture is set up.
        data_source = serve_desktop_data;
    }
    // The answer after the frame's sign; fails the test when the frame is not as sent.
    static std::string unframe(const http_answer& answer, const std::string& sign) {
        EXPECT_EQ(answer.status, "200 OK");
        EXPECT_EQ(answer.headers.at("Content-Type"), "application/octet-stream");
        const std::string& body = answer.body;
        // A body shorter than the 4-byte length plus the sign gives an empty answer. The checks
        // against the sign are skipped and the caller's own checks fail.
        if (body.size() < 4 + sign.size()) return std::string();
        std::uint32_t length = 0;
        // The length is little-endian, with byte 0 lowest. The sign "s" frames as 01 00 00 00
        // followed by 's', as the hostile rows expect.
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<std::uint8_t>(body[i]);
        EXPECT_EQ(length, sign.size());
        EXPECT_EQ(body.substr(4, sign.size()), sign);
        return body.substr(4 + sign.size());
    }
    // Set from data_home() before the server starts, so HOME and the XDG variables are already in
    // place.
    const home_folders* home = nullptr;
    temp_folder dir;
};

TEST_F(DataPathsHttp, ListingsImagesAndRecords) {
    // The '=' in the name checks that parse_record splits only at the first '='. The field reads
    // name with the value a=b.jpg.
    const std::string photo = make_photo(dir / "a=b.jpg", 400, 300);
    // The sign carries two bytes beyond ASCII, so its framed length is 7 bytes, not 6 characters.
    const std::string sign = "sign-\xC3\xA9";

    const std::string files = unframe(
        post_data("/fs_scan_file_list", "path=" + dir.path() + "&26datasign=" + sign), sign);
    const auto records = list_entries(files, "files=");
    // Exactly one record is expected, because the listing runs before jpeg_size writes answer.jpg
    // into the same folder.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(field_map(parse_record(records[0])).at("name"), "a=b.jpg");

    const std::string folders =
        unframe(post_data("/fs_scan_folder_list", "path=/&26datasign=" + sign), sign);
    // The path "/" lists the user folders. The first is expected to be Pics, which data_home's
    // user-dirs file names.
    EXPECT_EQ(field_map(parse_record(list_entries(folders, "folders=")[0])).at("url"),
              home->pictures);

    const std::string jpeg =
        unframe(post_data("/thumbnail_image", "path=" + photo + "&26datasign=" + sign), sign);
    const auto [width, height] = jpeg_size(jpeg, dir / "answer.jpg");
    // The photo is 400 by 300, so width * 3 == height * 4 checks that the thumbnail keeps the 4:3
    // shape.
    EXPECT_EQ(width * 3, height * 4);
    EXPECT_LE(height, 256);

    const std::string exif =
        unframe(post_data("/meta_read_exif", "path=" + photo + "&26datasign=" + sign), sign);
    // field_keys keeps every key, repeats included, so this counts all fields of the record.
    EXPECT_EQ(field_keys(parse_record(exif)).size(), 30u);
}

// A raw file's embedded JPEG preview gives its thumbnail whatever its size, decoded at the
// scale the thumbnail needs (the power of two nearest 128 pixels high, at most 1/8) and scaled
// to 128 pixels high only when that is still more than twice as tall.
TEST_F(DataPathsHttp, RawPreviewsOfEverySizeGiveTheirThumbnails) {
    // Traces: 3000 x 2000 at 1/8 is 375 x 250, which is not more than 256 high and so is kept.
    // 6000 x 4000 at 1/8 is 750 x 500, more than twice 128, so it is scaled to 192 x 128.
    struct preview_case {
        int width, height;                    // the preview's
        int answer_width, answer_height;      // the thumbnail's
    } cases[] = {
        {160, 120, 160, 120},     // full size
        {640, 427, 160, 107},     // 1/4
        {1024, 683, 256, 171},    // 1/4
        {1620, 1080, 203, 135},   // 1/8
        {3000, 2000, 375, 250},   // 1/8
        {6000, 4000, 192, 128},   // 1/8, then scaled
    };
    for (const preview_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        pix::test::dng_layout layout;
        layout.thumbnail = pix::test::dng_thumbnail::jpeg;
        layout.thumb_width = c.width;
        layout.thumb_height = c.height;
        // make_dng builds the raw file's bytes with an embedded JPEG preview of the case's size.
        const auto bytes = pix::test::make_dng(layout);
        // The width in the name gives each case its own file, while answer.jpg is overwritten on
        // each pass.
        const std::string raw = dir.file("preview-" + std::to_string(c.width) + ".dng",
                                         std::string(bytes.begin(), bytes.end()));
        const http_answer answer = post_data("/thumbnail_image", "path=" + raw + "&26datasign=s");
        ASSERT_EQ(answer.status, "200 OK");
        const auto [width, height] = jpeg_size(unframe(answer, "s"), dir / "answer.jpg");
        EXPECT_EQ(width, c.answer_width);
        EXPECT_EQ(height, c.answer_height);
    }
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
    // -n gives Orientation as a number, and -s3 prints only the values, one per line in the order
    // asked. 6 is the rotation from rotate right, and 2 and Green come from the second request.
    EXPECT_EQ(run_command("exiftool -n -s3 -IFD0:Orientation -XMP-xmp:Rating -XMP-xmp:Label " +
                          shell_quoted(photo)),
              "6\n2\nGreen\n");
    // Edits that succeed post no notification.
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
        // Each row is refused with 400 ERROR: a missing file, a non-image, no sign, and a command
        // that makes no answer.
        EXPECT_EQ(post_data(row[0], row[1]).status, "400 ERROR") << row[0];
    }
    // A trash request that did nothing tells the user.
    const std::string notes = dir.file("notes.txt");
    // substr(4) skips the length. What remains is the sign "s" followed by an empty "files=" list.
    EXPECT_EQ(post_data("/fs_recycle_file_list", "path=" + notes + "&26datasign=s").body.substr(4),
              "sfiles=");
    // exists_no_follow confirms the file was not moved, even though the request was answered.
    EXPECT_TRUE(exists_no_follow(notes));
    bool told = false;
    for (const auto& [title, text, sound] : notifier->posted()) {
        told = told || (title == "Move to trash" && text == "Error");
    }
    EXPECT_TRUE(told);
}

// Hostile requests against the real data source: each is refused, the server keeps answering
// and no file changes or goes to the Trash.
TEST_F(DataPathsHttp, HostileRequestsChangeNothing) {
    const std::string photo = make_photo(dir / "in/good.jpg");
    const std::string sidecar = dir.file("in/good.xmp", "sidecar");
    const std::string secret = dir.file("outside/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    // A link named like a photo that points at a file outside the folder handed to the server.
    std::filesystem::create_symlink(secret, dir / "in/link.jpg");
    // A folder named like a photo.
    dir.folder("in/folder.jpg");
    const std::string in = dir / "in";
    const std::string files[] = {photo, sidecar, secret};
    std::vector<std::string> before;
    // The contents are kept so they can be compared once every row has been sent.
    for (const std::string& f : files) before.push_back(read_text(f));

    const std::string token = "oauth_token: " + good_token;
    // Builds a raw HTTP request. The header line is omitted when empty, and Content-Length is
    // always the body's true size.
    auto post = [&](const std::string& path, const std::string& header, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\n" + (header.empty() ? "" : header + "\r\n") +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    auto edit = [&](const std::string& paths) {
        return "path=" + paths + "&26rating=5&26coloring=Red&26flagging=1&26datasign=s";
    };
    // Traversal, a dot segment, a relative path, a trailing NUL, a folder, a link, the parent
    // folder, the list separator, a sidecar, a file outside, and an empty path.
    const std::string dangerous[] = {
        in + "/../in/good.jpg", in + "/./good.jpg", "in/good.jpg", photo + std::string(1, '\0'),
        in + "/folder.jpg",     in + "/link.jpg",   in,            ";;",
        in + "/good.xmp",       secret,             "",
    };
    struct row {
        std::string request;
        std::string status;  // "" for any refusal but "200 OK"
        std::string body = "";
    };
    // These rows cover: no token, a token with an extra character, a differently cased header
    // name, a token for empty credentials, a huge length, no length, a non-numeric length, a GET,
    // a path containing "..", a non-image thumbnail, and EXIF of a folder.
    std::vector<row> rows = {
        {post("/fs_recycle_file_list", "", edit(photo)), "401 ERROR"},
        {post("/fs_recycle_file_list", "oauth_token: " + good_token + "0", edit(photo)),
         "401 ERROR"},
        {post("/fs_recycle_file_list", "Oauth_token: " + good_token, edit(photo)), "401 ERROR"},
        {post("/fs_recycle_file_list", "oauth_token: " + access_token("", ""), edit(photo)),
         "401 ERROR"},
        {"POST /fs_recycle_file_list HTTP/1.1\r\n" + token +
             "\r\nContent-Length: 99999999999\r\n\r\n" + edit(photo),
         "400 ERROR"},
        {"POST /fs_recycle_file_list HTTP/1.1\r\n" + token + "\r\n\r\n" + edit(photo),
         "400 ERROR"},
        {"POST /fs_recycle_file_list HTTP/1.1\r\n" + token +
             "\r\nContent-Length: x\r\n\r\n" + edit(photo),
         ""},
        {"GET /fs_recycle_file_list HTTP/1.1\r\n" + token + "\r\n\r\n", "501 Not Implemented"},
        {post("/fs_scan_file_list/../fs_recycle_file_list/x", token, edit(photo)), "404 Not Found"},
        {post("/thumbnail_image", token, "path=/etc/passwd&26datasign=s"), "400 ERROR"},
        {post("/meta_read_exif", token, "path=" + in + "&26datasign=s"), "400 ERROR"},
    };
    // Each of the four commands that change files is paired with every dangerous path, adding 4 x
    // 11 rows.
    for (const std::string command :
         {"/fs_recycle_file_list", "/meta_rotate_image_left", "/meta_rotate_image_right",
          "/meta_write_coloring_rating_flagging"}) {
        for (const std::string& path : dangerous) {
            // Nothing done: the bare list prefix.
            rows.push_back({post(command, token, edit(path)), "200 OK",
                            std::string("\x01\0\0\0sfiles=", 11)});
        }
    }
    for (const row& r : rows) {
        const http_answer answer = send(r.request);
        if (r.status.empty()) {
            // An empty expected status accepts any complete answer except 200 OK.
            EXPECT_TRUE(answer.complete) << r.request;
            EXPECT_NE(answer.status, "200 OK") << r.request;
        } else {
            EXPECT_EQ(answer.status, r.status) << r.request;
        }
        if (!r.body.empty()) {
            EXPECT_EQ(answer.body, r.body) << r.request;
        }
    }

    // The server still answers a plain request after every row above.
    EXPECT_EQ(send("GET /hello?name=x HTTP/1.1\r\n\r\n").status, "200 OK");
    for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(read_text(files[i]), before[i]);
    // The link and the folder are still what they were, not resolved or replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "in/link.jpg"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "in/folder.jpg"));
    // The temporary home's Trash, under XDG_DATA_HOME, received nothing.
    EXPECT_FALSE(std::filesystem::exists(home->data + "/Trash/files/good.jpg"));
}

}  // namespace
}  // namespace osb::test
