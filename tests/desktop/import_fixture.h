// Test helpers for the import cache and the import job: a temporary folder with its own
// Caches folder, the placeholders drawn by the build, and photos made at test time (a JPEG of
// four coloured quadrants with an optional Exif orientation and an optional XMP packet).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "desktop/import_cache.h"
#include "foundation/standard_folders.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/imaging/jpeg_fixtures.h"

namespace osb::test {

// The three placeholders as the build draws them.
inline std::string built_resources() {
    return KV_RESOURCES_BUILD_DIR;
}

// The rdf:RDF packet of one description with the given attributes (xmp: bound).
inline std::string xmp_packet(const std::string& attributes) {
    return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' " +
           attributes + "/></rdf:RDF>";
}

// A JPEG of four quadrants (pix::test::quadrant_colours), with an Exif orientation and an XMP
// packet when given; the photo as stored, before any turn.
inline pix::test::bytes quadrant_jpeg(int width, int height,
                                      std::optional<std::uint16_t> orientation = std::nullopt,
                                      const std::string& packet = "") {
    pix::test::bytes jpeg = pix::test::encode(pix::test::quadrants(width, height));
    if (orientation)
        jpeg = pix::test::with_exif(jpeg, pix::test::exif_payload(false, orientation), true);
    if (!packet.empty()) {
        pix::test::bytes payload{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.',
                                 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', '/',
                                 'x', 'a', 'p', '/', '1', '.', '0', '/', 0};
        payload.insert(payload.end(), packet.begin(), packet.end());
        jpeg = pix::test::splice_segment(jpeg, 0xE1, payload, true);
    }
    return jpeg;
}

// Sets the file's modification time to the given second.
inline void set_modified(const std::string& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Each test with a temporary folder, its own Caches folder (XDG_CACHE_HOME) and the built
// placeholders as the resources folder.
class import_test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CACHE_HOME", dir / "caches");
        set_resources_folder(built_resources());
        get_cache_folder(root);
        ASSERT_EQ(root, dir / "caches/ZENTA.Cache");
    }
    void TearDown() override { set_resources_folder(""); }

    // Writes the bytes into the temporary folder (parents made); the full path.
    std::string write(const std::string& relative, const pix::test::bytes& content) const {
        return dir.file(relative, std::string(content.begin(), content.end()));
    }
    std::string cache_file(int size, const std::string& source) const {
        std::string out;
        make_cache_file_name(root, size, source, out);
        return out;
    }
    static std::string placeholder(std::string_view name) {
        return built_resources() + std::string(name);
    }

    temp_folder dir;
    scoped_env env;
    std::string root;
};

}  // namespace osb::test
