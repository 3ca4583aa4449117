// Test helpers for the data-source tests: a temporary home whose XDG user folders, settings
// and Trash live in temporary folders, photos made at test time with the imaging encoders and
// tagged with exiftool, requests run through the real data source, and record parsing.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "imaging/image_file.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "server/serve_desktop_data.h"
#include "tests/common/command_output.h"
#include "tests/foundation/folder_fixture.h"

namespace osb::test {

// The user folders of the temporary home, as its user-dirs file names them.
struct home_folders {
    std::string pictures, documents, desktop, movies, downloads, data;
};

// One temporary home for the whole test process: GLib reads HOME and the XDG variables once,
// so they are set before anything asks for them.
inline const home_folders& data_home() {
    static const temp_folder home;
    static const home_folders folders = [] {
        home_folders f;
        f.pictures = home.folder("Pics");
        f.documents = home.folder("Docs");
        f.desktop = home.folder("Desk");
        f.movies = home.folder("Vids");
        f.downloads = home.folder("Downs");
        f.data = home.folder("data");
        home.file("config/user-dirs.dirs",
                  "XDG_PICTURES_DIR=\"$HOME/Pics\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_VIDEOS_DIR=\"$HOME/Vids\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downs\"\n");
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", f.data.c_str(), 1);
        return f;
    }();
    return folders;
}

// exiftool with the arguments (each quoted) on the file, writing in place.
inline std::string exiftool(const std::vector<std::string>& arguments, const std::string& path) {
    std::string command = "exiftool -q -q -overwrite_original";
    for (const std::string& a : arguments) {
        command += ' ';
        command += shell_quoted(a);
    }
    return run_command(command + " " + shell_quoted(path) + " 2>&1");
}

// A diagonal gradient of width x height, 8-bit RGB.
inline pix::bitmap gradient(int width, int height) {
    pix::bitmap image;
    EXPECT_TRUE(image.layout(pix::pixel_rgb8, width, height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            row[3 * x + 2] = 128;
        }
    }
    return image;
}

// Writes a photo of that size with the codec its extension names (JPEG, PNG, TIFF).
inline std::string make_photo(const std::string& path, int width = 64, int height = 48) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const pix::bitmap image = gradient(width, height);
    EXPECT_TRUE(pix::write_bitmap(path, image)) << path;
    return path;
}

// Width and height of an encoded JPEG answer; -1, -1 when it does not decode.
inline std::pair<int, int> jpeg_size(const std::string& jpeg, const std::string& scratch) {
    std::ofstream(scratch, std::ios::binary) << jpeg;
    pix::image_info info;
    if (!pix::read_image_info(scratch, info)) return {-1, -1};
    return {info.width, info.height};
}

// The fields of one record ("key=value" joined by "&26") in order.
using record_fields = std::vector<std::pair<std::string, std::string>>;

inline record_fields parse_record(const std::string& record) {
    record_fields fields;
    for (const std::string& piece : split(record, "&26")) {
        const auto equals = piece.find('=');
        if (equals == std::string::npos) {
            fields.emplace_back(piece, "");
        } else {
            fields.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
        }
    }
    return fields;
}

inline std::map<std::string, std::string> field_map(const record_fields& fields) {
    return {fields.begin(), fields.end()};
}

inline std::vector<std::string> field_keys(const record_fields& fields) {
    std::vector<std::string> keys;
    for (const auto& f : fields) keys.push_back(f.first);
    return keys;
}

// The records of a list answer after its prefix ("folders=" or "files="), split at ";".
inline std::vector<std::string> list_entries(const std::string& answer, const std::string& prefix) {
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer.substr(0, 80);
    return split(answer.substr(std::min(answer.size(), prefix.size())), ";");
}

// A request body of pairs joined by "&26".
inline std::string body_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    string_list pieces;
    for (const auto& [key, value] : pairs) pieces.push_back(key + "=" + value);
    return join(pieces, "&26");
}

struct reply {
    int result = 0;
    std::string datasign;
    std::string answer;
};

class data_source_test : public ::testing::Test {
  protected:
    void SetUp() override {
        home = &data_home();
        ASSERT_FALSE(home->pictures.empty());
        ASSERT_FALSE(dir.path().empty());
    }

    // Runs one request through the server's data source with the given switches.
    static reply request(const std::string& command,
                         const std::vector<std::pair<std::string, std::string>>& pairs,
                         data_switches switches = {}) {
        data_source_request record = make_data_request(command, body_of(pairs));
        reply r;
        r.result = serve_desktop_data(record, switches);
        r.datasign = record.datasign;
        r.answer = record.answer;
        return r;
    }
    // The same with a path and the sign "sig".
    static reply request(const std::string& command, const std::string& path,
                         data_switches switches = {}) {
        return request(command, {{"path", path}, {"datasign", "sig"}}, switches);
    }

    const home_folders* home = nullptr;
    temp_folder dir;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

}  // namespace osb::test
