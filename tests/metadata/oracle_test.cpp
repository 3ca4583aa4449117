// Realistic files written by exiv2 and exiftool, and what we read from them compared tag for
// tag with what exiv2 reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "fixtures.h"
#include "foundation/log_recorder.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/reading/tiff_scan.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace {

// exiv2 modify commands for a camera-like photo: Exif, GPS, interoperability, IPTC and XMP
// (our own kv namespace included).
std::string modify_commands(bool with_iptc_and_xmp) {
    // One exiv2 command per line as set, key, optional type and value; typed Rational and
    // SRational entries keep exact numerators and denominators, including the 0/0 subject distance
    // and a negative brightness.
    std::string c =
        "set Exif.Image.Make Canon\n"
        "set Exif.Image.Model Canon EOS 5D\n"
        "set Exif.Image.Orientation 6\n"
        "set Exif.Image.XResolution 72/1\n"
        "set Exif.Image.ResolutionUnit 2\n"
        "set Exif.Image.DateTime 2013:05:17 10:20:30\n"
        "set Exif.Image.Artist Ann Author\n"
        "set Exif.Image.Software Kestrel 1.0\n"
        "set Exif.Photo.DateTimeOriginal 2013:05:17 10:20:31\n"
        "set Exif.Photo.DateTimeDigitized 2013:05:17 10:20:32\n"
        "set Exif.Photo.FNumber Rational 28/10\n"
        "set Exif.Photo.ExposureTime Rational 1/250\n"
        "set Exif.Photo.ISOSpeedRatings 400\n"
        "set Exif.Photo.ExposureBiasValue SRational -1/3\n"
        "set Exif.Photo.Flash 16\n"
        "set Exif.Photo.FocalLength Rational 50/1\n"
        "set Exif.Photo.MeteringMode 5\n"
        "set Exif.Photo.ExposureProgram 2\n"
        "set Exif.Photo.WhiteBalance 0\n"
        "set Exif.Photo.ColorSpace 1\n"
        "set Exif.Photo.PixelXDimension Long 64\n"
        "set Exif.Photo.UserComment charset=Ascii Hello there\n"
        "set Exif.Photo.ExifVersion 48 50 51 48\n"
        "set Exif.Photo.SceneType 1\n"
        "set Exif.Photo.LensModel EF50mm f/1.4\n"
        "set Exif.Photo.SubjectDistance Rational 0/0\n"
        "set Exif.Photo.BrightnessValue SRational -70000/100\n"
        "set Exif.Iop.InteroperabilityIndex R98\n"
        "set Exif.GPSInfo.GPSVersionID 2 3 0 0\n"
        "set Exif.GPSInfo.GPSLatitudeRef N\n"
        "set Exif.GPSInfo.GPSLatitude 52/1 2230/100 0/1\n"
        "set Exif.GPSInfo.GPSLongitudeRef W\n"
        "set Exif.GPSInfo.GPSLongitude 13/1 24/1 3612/100\n"
        "set Exif.GPSInfo.GPSAltitudeRef 0\n"
        "set Exif.GPSInfo.GPSAltitude 3456/100\n"
        "set Exif.GPSInfo.GPSTimeStamp 10/1 20/1 305/10\n"
        "set Exif.GPSInfo.GPSDateStamp 2013:05:17\n"
        "set Exif.GPSInfo.GPSMapDatum WGS-84\n";
    // The reg line comes before Xmp.kv.Flag, so the kv prefix is bound to our namespace URI when
    // that set runs; add gives Keywords two entries where set would replace.
    if (with_iptc_and_xmp)
        c += "set Iptc.Application2.Headline Sunset over the bay\n"
             "set Iptc.Application2.Caption A long caption\n"
             "add Iptc.Application2.Keywords sea\n"
             "add Iptc.Application2.Keywords sky\n"
             "set Iptc.Application2.City Brest\n"
             "set Iptc.Application2.Byline Ann Author\n"
             "set Iptc.Application2.Copyright (c) Ann\n"
             "reg kv " +
             meta::kv_namespace_uri() +
             "\n"
             "set Xmp.xmp.Rating 4\n"
             "set Xmp.xmp.Label Red\n"
             "set Xmp.kv.Flag 1\n"
             "set Xmp.dc.subject XmpBag sea\n"
             "set Xmp.dc.title lang=x-default Dusk\n"
             "set Xmp.photoshop.City Brest\n"
             "set Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity Lyon\n";
    return c;
}

// One line of exiv2's listing: the tag number, group, name, type, count and raw value text.
struct exiv2_entry {
    unsigned number;
    std::string group, name, type;
    unsigned count;
    std::string value;
};

std::vector<exiv2_entry> exiv2_list(const std::string& path) {
    int status = 0;
    // The -P letters pick the Exif, IPTC and XMP listing with the columns parsed below, in this
    // order: hex tag number, group, name, type, count, value.
    std::istringstream lines(
        test::run_command("exiv2 -PEIXxgnycv " + test::shell_quoted(path), &status));
    EXPECT_EQ(status, 0);
    std::vector<exiv2_entry> out;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        exiv2_entry e;
        std::string hex;
        in >> hex >> e.group >> e.name >> e.type >> e.count;
        // The number column is hex, so it is parsed in base 16.
        e.number = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
        // The value is the rest of the line and may hold spaces; the blanks left in front of it by
        // >> are stripped next.
        std::getline(in, e.value);
        e.value.erase(0, e.value.find_first_not_of(' '));
        out.push_back(e);
    }
    return out;
}

// What our reader gives for an Exif entry, by the reader's rules, from exiv2's raw text.
std::string expected_value(const exiv2_entry& e) {
    // Maps exiv2's text to what our reader should give; any entry not matched below maps to an
    // empty string, so the reader must give an empty value for it too, or the sorted lists differ.
    const bool one = e.count == 1;
    if (e.type == "Ascii") return e.value;
    // A single numeric or undefined value should read exactly as exiv2 prints it, for example a
    // Rational as 1/250.
    if (one && (e.type == "Short" || e.type == "Long" || e.type == "SShort" || e.type == "SLong" ||
                e.type == "Byte" || e.type == "SByte" || e.type == "Undefined" ||
                e.type == "Rational" || e.type == "SRational"))
        return e.value;
    // Three GPS rationals such as 52/1 2230/100 0/1 are split into six integers and formatted by
    // the reader's own gps_rationals_text, so this checks the numbers read rather than the
    // formatting.
    if (e.type == "Rational" && e.count == 3 && e.group == "GPSInfo") {
        std::uint32_t v[6];
        char slash;
        std::istringstream in(e.value);
        for (int i = 0; i < 3; ++i) in >> v[2 * i] >> slash >> v[2 * i + 1];
        return meta::gps_rationals_text(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    if (e.type == "Undefined" && e.number == 0x9286)
        return e.value.substr(e.value.find(' ') + 1);  // after "charset=Ascii"
    return "";
}

// Reads the file with our reader, lists it with exiv2, and compares Exif, GPS, interoperability
// and IPTC dataset 2 entries as sorted group|number|value strings, then XMP key by key. tiff_file
// picks whether Image and Thumbnail entries are expected in the tiff or the exif group.
void compare_with_exiv2(const std::string& path, bool tiff_file) {
    meta::tag_list tags;
    osb::recording_log quiet;
    meta::read_metadata(path, tags);
    const std::vector<exiv2_entry> listed = exiv2_list(path);
    // More than 30 entries shows the commands were applied, so the comparisons are not between two
    // nearly empty lists.
    ASSERT_GT(listed.size(), 30u);

    const std::map<std::string, std::string> exif_groups = {
        {"Image", tiff_file ? "tiff" : "exif"},
        {"Thumbnail", tiff_file ? "tiff" : "exif"},
        {"Photo", "exif"},
        {"GPSInfo", "gps"},
        {"Iop", "tiff"}};
    std::vector<std::string> theirs, ours;
    std::map<std::string, std::string> xmp_expected;
    for (const auto& e : listed) {
        // IPTC Application2 entries become iptc|2:number|value, Envelope entries are skipped, and
        // every other group is taken as XMP.
        if (exif_groups.count(e.group))
            theirs.push_back(exif_groups.at(e.group) + "|" + std::to_string(e.number) + "|" +
                             expected_value(e));
        else if (e.group == "Application2")
            theirs.push_back("iptc|2:" + std::to_string(e.number) + "|" + e.value);
        else if (e.group != "Envelope") {
            // exiv2 calls the IPTC Core XMP group iptc, while our keys use the Iptc4xmpCore
            // prefix.
            const std::string prefix = e.group == "iptc" ? "Iptc4xmpCore" : e.group;
            // Type and value are stored as type|value and later split at the first bar, so a bar
            // inside the value does not break the split.
            xmp_expected[prefix + ":" + e.name] = e.type + "|" + e.value;
        }
    }
    // Only our IPTC tags whose id starts with 2: are compared, to match the skipped Envelope
    // records.
    for (const auto& t : tags)
        if (t.group == "exif" || t.group == "gps" || t.group == "tiff" ||
            (t.group == "iptc" && t.id.rfind("2:", 0) == 0))
            ours.push_back(t.group + "|" + t.id + "|" + t.value);
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    // Sorting both lists makes the check ignore order while still catching missing, extra or
    // repeated entries.
    EXPECT_EQ(ours, theirs);

    // XMP: simple values as they are, bags as their items joined, the x-default text of a
    // language alternative.
    auto ours_of = [&](const std::string& key) {
        const meta::tag* t = meta::find_tag(tags, "xmp", key);
        // A missing tag gives <missing>, which no expected value equals.
        return t ? t->value : std::string("<missing>");
    };
    for (const auto& [key, type_value] : xmp_expected) {
        SCOPED_TRACE(key);
        const std::string type = type_value.substr(0, type_value.find('|'));
        const std::string value = type_value.substr(type_value.find('|') + 1);
        if (type == "XmpText") {
            EXPECT_EQ(ours_of(key), value);
        } else if (type == "XmpBag" || type == "XmpSeq") {
            std::string joined;
            // Items are read from [1] upward until one is absent and joined with comma and space,
            // the form exiv2 prints a bag in, so sea and sky give "sea, sky".
            for (int i = 1; meta::find_tag(tags, "xmp", key + "[" + std::to_string(i) + "]"); ++i)
                joined += (i > 1 ? ", " : "") + ours_of(key + "[" + std::to_string(i) + "]");
            EXPECT_EQ(joined, value);
        } else if (type == "LangAlt") {
            // Only the first item is compared, rebuilt as exiv2 prints it, for example
            // lang="x-default" Dusk, from the [1] language qualifier and its text.
            EXPECT_EQ("lang=\"" + ours_of(key + "[1]/?xml:lang") + "\" " + ours_of(key + "[1]"),
                      value);
        }
    }
    // Whenever the file has XMP, our own kv:Flag must also be read as 1.
    if (!xmp_expected.empty()) {
        EXPECT_EQ(ours_of("kv:Flag"), "1");
    }
}

class Oracle : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(meta::xmp_initialize()); }
    void TearDown() override { meta::xmp_terminate(); }

    // Writes the bytes under name in the temporary directory and applies modify_commands with
    // exiv2 -m; stderr is merged into the output and the exit status must be 0.
    std::string exiv2_modified(const std::string& name, const test::byte_vector& bytes,
                               bool with_iptc_and_xmp) {
        const std::string path = dir / name;
        test::write_file(path, bytes);
        test::write_file(dir / "commands.txt", test::bytes_of(modify_commands(with_iptc_and_xmp)));
        int status = 0;
        test::run_command("exiv2 -m " + test::shell_quoted(dir / "commands.txt") + " " +
                              test::shell_quoted(path) + " 2>&1",
                          &status);
        EXPECT_EQ(status, 0);
        return path;
    }

    test::temp_dir dir;
};

TEST_F(Oracle, RichJpegTagForTagWithExiv2) {
    // An Exif thumbnail (IFD1) from exiftool first, then everything else from exiv2, which
    // keeps exact rationals.
    const std::string path = dir / "rich.jpg";
    test::write_file(path, test::tiny_jpeg(64, 48));
    test::write_file(dir / "thumb.jpg", test::tiny_jpeg(16, 12));
    int status = 0;
    test::run_command("exiftool -q -overwrite_original " +
                          test::shell_quoted("-ThumbnailImage<=" + (dir / "thumb.jpg")) + " " +
                          test::shell_quoted(path),
                      &status);
    ASSERT_EQ(status, 0);
    // The exiftool result is written again under the same name before the commands are applied;
    // false expects Image and Thumbnail entries in the exif group.
    compare_with_exiv2(exiv2_modified("rich.jpg", test::read_file(path), true), false);
}

TEST_F(Oracle, TiffFileTagForTagWithExiv2) {
    // A TIFF with no embedded XMP text given; true expects Image and Thumbnail entries in the tiff
    // group.
    compare_with_exiv2(exiv2_modified("rich.tif", test::tiff_file("Nikon", ""), true), true);
}

TEST_F(Oracle, BlockBoundariesAgreeWithExiftool) {
    // exiftool -b gives the exact Exif and IPTC blocks: scanning them alone gives the same
    // tags as reading the file.
    const std::string path = exiv2_modified("b.jpg", test::tiny_jpeg(), true);
    meta::tag_list from_file;
    osb::recording_log quiet;
    meta::read_metadata(path, from_file);
    // -b -EXIF prints the Exif block as raw bytes, which are copied into a byte vector for
    // scan_tiff.
    const std::string exif = test::run_command("exiftool -b -EXIF " + test::shell_quoted(path));
    const test::byte_vector exif_bytes(exif.begin(), exif.end());
    meta::scan_options options;
    options.exif = options.gps = true;
    meta::tag_list from_block;
    meta::scan_tiff(options, exif_bytes, 0, "JPEG Exif APP1", from_block);
    ASSERT_FALSE(from_block.empty());
    // Compares position by position over from_block's length, so the file's tags must start with
    // the same Exif and GPS tags in the same order; tags that follow them in from_file are not
    // checked.
    for (std::size_t i = 0; i < from_block.size(); ++i) {
        EXPECT_EQ(from_block[i].key, from_file[i].key);
        EXPECT_EQ(from_block[i].value, from_file[i].value);
    }
}

TEST_F(Oracle, SidecarWrittenByExiftool) {
    const std::string raw = dir / "IMG_7.CR2";
    test::write_file(raw, test::tiff_file("Canon", ""));
    int status = 0;
    // exiftool creates IMG_7.xmp beside the raw file, and reading XMP for the raw path must find
    // it by the shared base name.
    test::run_command("exiftool -q -XMP-xmp:Rating=4 -XMP-xmp:Label=Green " +
                          test::shell_quoted(dir / "IMG_7.xmp"),
                      &status);
    ASSERT_EQ(status, 0);
    meta::tag_list tags;
    osb::recording_log quiet;
    meta::read_xmp_metadata(raw, tags);
    ASSERT_NE(meta::find_tag(tags, "xmp", "xmp:Rating"), nullptr);
    EXPECT_EQ(meta::find_tag(tags, "xmp", "xmp:Rating")->value, "4");
    EXPECT_EQ(meta::find_tag(tags, "xmp", "xmp:Label")->value, "Green");
}

}  // namespace
