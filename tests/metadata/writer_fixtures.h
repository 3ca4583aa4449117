// Fixtures for the metadata writer tests: camera-like photos made at test time with exiv2,
// exiftool and vips, and the outside tools' views of a photo (every tag, the image data's
// digest, the validation warnings, the segment layout) to compare before and after a write.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "foundation/log_recorder.h"
#include "metadata/writer/jpeg_layout.h"
#include "metadata/writer/tiff_block.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace test {

inline std::string tool(const std::string& command) {
    return run_command(command + " 2>&1");
}

// exiftool's "-a -G1 -s -n" listing as lines "[Group] Name: value", without the lines about
// the file itself (name, size, dates, permissions), the composite values and the named tags
// ("Name" or "Group:Name").
inline std::set<std::string> all_tags(const std::string& path,
                                      const std::set<std::string>& except = {}) {
    std::set<std::string> out;
    std::istringstream lines(tool("exiftool -a -G1 -s -n " + shell_quoted(path)));
    for (std::string line; std::getline(lines, line);) {
        // The file's own fields, and the composite values that exiftool derives from others.
        if (line.rfind("[System]", 0) == 0 || line.rfind("[ExifTool]", 0) == 0 ||
            line.rfind("[File]", 0) == 0 || line.rfind("[Composite]", 0) == 0)
            continue;
        const auto close = line.find(']');
        const auto colon = line.find(" : ");
        if (close == std::string::npos || colon == std::string::npos) continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        const std::string group = line.substr(1, close - 1);
        if (except.count(name) || except.count(group + ":" + name)) continue;
        out.insert("[" + group + "] " + name + ": " + line.substr(colon + 3));
    }
    return out;
}

// One tag's value as exiftool prints it with -n; empty when it is not there.
inline std::string exif_value(const std::string& path, const std::string& tag) {
    std::string out = tool("exiftool -s3 -n " + shell_quoted("-" + tag) + " " + shell_quoted(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The digest of the image data alone (every metadata block taken out by exiftool).
inline std::string image_digest(const std::string& path) {
    return tool("exiftool -q -all= -o - " + shell_quoted(path) + " | md5sum");
}

// The strips of a TIFF file's main image, joined.
inline byte_vector tiff_strips(const std::string& path) {
    const byte_vector file = read_file(path);
    const auto t = meta::tiff_block::parse(file);
    if (!t) return {};
    const auto* offsets = t->find(meta::tiff_main, 273);
    const auto* counts = t->find(meta::tiff_main, 279);
    if (!offsets || !counts || offsets->count != counts->count) return {};
    auto value = [&](const meta::tiff_entry& e, std::uint32_t i) -> std::uint64_t {
        const meta::byte_block b(e.data(), t->big_endian());
        return e.type == meta::tiff_short ? *b.u16(2 * i) : *b.u32(4 * i);
    };
    byte_vector out;
    const meta::byte_block whole(file, t->big_endian());
    for (std::uint32_t i = 0; i < offsets->count; ++i) {
        const auto strip = whole.clamped(value(*offsets, i), value(*counts, i));
        out.insert(out.end(), strip.begin(), strip.end());
    }
    return out;
}

// exiftool's validation warnings.
inline std::set<std::string> warnings(const std::string& path) {
    std::set<std::string> out;
    std::istringstream lines(tool("exiftool -validate -warning -a -G1 -s " + shell_quoted(path)));
    for (std::string line; std::getline(lines, line);)
        if (line.find("Validate") == std::string::npos) out.insert(line);
    return out;
}

// The lines only in a, then "|", then the lines only in b: empty when the sets are equal.
inline std::string difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string out;
    for (const auto& line : a)
        if (!b.count(line)) out += "- " + line + "\n";
    for (const auto& line : b)
        if (!a.count(line)) out += "+ " + line + "\n";
    return out;
}

inline bool has_tools() {
    return tool("exiftool -ver").size() > 2 && tool("exiv2 --version").size() > 2;
}

// The segments of a JPEG that the writer does not rebuild, with their bytes, in order; and
// everything from the start of scan on.
struct jpeg_parts {
    std::vector<byte_vector> others;
    byte_vector body;
    std::vector<meta::jpeg_role> roles;
};
inline jpeg_parts parts_of(const byte_vector& file) {
    jpeg_parts p;
    const auto layout = meta::read_jpeg_layout(file);
    if (!layout) return p;
    for (const auto& s : layout->segments) {
        p.roles.push_back(s.role);
        if (s.role == meta::jpeg_role::other || s.role == meta::jpeg_role::extended_xmp)
            p.others.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(s.at),
                                  file.begin() + static_cast<std::ptrdiff_t>(s.at + s.size));
    }
    p.body.assign(file.begin() + static_cast<std::ptrdiff_t>(layout->body_at), file.end());
    return p;
}

// Every name in the folder.
inline std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

// An ICC profile segment as vips writes it (empty when vips is not there).
inline byte_vector icc_segment(const temp_dir& dir) {
    const std::string v = dir / "black.v", j = dir / "icc.jpg";
    tool("vips black " + shell_quoted(v) + " 8 8 --bands 3 && vips jpegsave " + shell_quoted(v) +
         " " + shell_quoted(j) + " --profile srgb");
    const byte_vector bytes = read_file(j);
    std::filesystem::remove(v);
    std::filesystem::remove(j);
    const auto layout = meta::read_jpeg_layout(bytes);
    if (layout)
        for (const auto& s : layout->segments)
            if (s.marker == 0xE2)
                return byte_vector(bytes.begin() + static_cast<std::ptrdiff_t>(s.at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(s.at + s.size));
    return {};
}

// A camera-like JPEG: JFIF, Exif (main, Exif, interoperability and GPS directories, a
// thumbnail whose directory has an orientation), IPTC, XMP (with a kv flag), an ICC profile,
// an Adobe segment and a comment.
inline std::string camera_jpeg(const temp_dir& dir, const std::string& name,
                               const std::string& extra_exiv2 = "") {
    const std::string path = dir / name;
    const std::string thumb = dir / "thumb-source.jpg";
    write_file(thumb, tiny_jpeg(8, 8));
    byte_vector adobe = bytes_of("Adobe");
    append(adobe, {0, 100, 0, 0, 0, 0, 1});
    std::vector<byte_vector> extra = {segment(0xEE, adobe)};
    if (auto icc = icc_segment(dir); !icc.empty()) extra.insert(extra.begin(), icc);
    // After the JFIF segment, as cameras and editors place them.
    byte_vector jpeg = tiny_jpeg(64, 48);
    const std::size_t after_jfif = 2 + 2 + ((jpeg[4] << 8) | jpeg[5]);
    byte_vector out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_jfif));
    for (const auto& s : extra) append(out, s);
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_jfif), jpeg.end());
    write_file(path, out);

    const std::string commands = dir / "commands.txt";
    std::ofstream(commands) << "set Exif.Image.Make Canon\n"
                               "set Exif.Image.Model Canon EOS 5D\n"
                               "set Exif.Image.Orientation 1\n"
                               "set Exif.Image.XResolution 72/1\n"
                               "set Exif.Image.YResolution 72/1\n"
                               "set Exif.Image.ResolutionUnit 2\n"
                               "set Exif.Image.DateTime 2013:05:17 10:20:30\n"
                               "set Exif.Image.Artist Ann Author\n"
                               "set Exif.Photo.DateTimeOriginal 2013:05:17 10:20:31\n"
                               "set Exif.Photo.FNumber Rational 28/10\n"
                               "set Exif.Photo.ExposureTime Rational 1/250\n"
                               "set Exif.Photo.ISOSpeedRatings 400\n"
                               "set Exif.Photo.ExifVersion 48 50 51 48\n"
                               "set Exif.Photo.UserComment charset=Ascii Hello there\n"
                               "set Exif.Iop.InteroperabilityIndex R98\n"
                               "set Exif.GPSInfo.GPSVersionID 2 3 0 0\n"
                               "set Exif.GPSInfo.GPSLatitudeRef N\n"
                               "set Exif.GPSInfo.GPSLatitude 52/1 2230/100 0/1\n"
                               "set Iptc.Application2.Headline Sunset over the bay\n"
                               "set Iptc.Application2.Keywords sea\n"
                               "add Iptc.Application2.Keywords sky\n"
                               "set Xmp.xmp.Rating 2\n"
                               "set Xmp.xmp.Label Blue\n"
                               "set Xmp.dc.title lang=x-default Bay\n"
                               "reg kv " +
                                   meta::kv_namespace_uri() +
                                   "\n"
                                   "set Xmp.kv.Flag 1\n" +
                                   extra_exiv2;
    tool("exiv2 -m " + shell_quoted(commands) + " " + shell_quoted(path));
    tool("exiftool -q -overwrite_original -Comment='a comment' " +
         shell_quoted("-ThumbnailImage<=" + thumb) + " -IFD1:Orientation#=1 " + shell_quoted(path));
    std::filesystem::remove(commands);
    std::filesystem::remove(thumb);
    return path;
}

// A writer test that needs exiftool and exiv2 as oracles; quietly runs a write with the log
// recorded into `output`.
class tool_writer_test : public testing::Test {
  protected:
    void SetUp() override {
        if (!has_tools()) GTEST_SKIP() << "exiftool and exiv2 are needed";
    }
    bool quietly(const std::function<bool()>& write) {
        osb::recording_log log;
        const bool ok = write();
        output = log.text();
        return ok;
    }
    std::string output;
};

}  // namespace test
