// Folder and file listings through the real data source in a temporary home: the root listing,
// folder records with counts and posters, and file records field by field.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "foundation/date_time.h"
#include "foundation/file_queries.h"
#include "metadata/xmp/xmp_toolkit.h"
#include "imaging/raw/dng_fixtures.h"
#include "imaging/raw/phase_one_fixtures.h"
#include "server/source/file_record.h"
#include "tests/common/finishes_within.h"
#include "tests/foundation/child_process.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

// Fixture for listing tests through the real data source in the temporary home from
// data_source_test.
class Listing : public data_source_test {};

// Reads the file's dates with get_file_dates and formats the creation time with record_date,
// giving the text expected for time_file and for a time_capture that falls back to creation.
std::string creation_text(const std::string& path) {
    std::int64_t created = 0, modified = 0, attributes = 0, size = 0;
    EXPECT_TRUE(get_file_dates(path, created, modified, attributes, size));
    return record_date(date_time(static_cast<std::time_t>(created)));
}

// An XMP packet with rating, label and flag (the product's namespace) for exiftool to embed.
std::string xmp_packet(const std::string& rating, const std::string& label,
                       const std::string& flag) {
    // Only non-empty values become attributes, so an empty rating leaves xmp:Rating out of the
    // packet rather than setting it to an empty string.
    std::string attributes;
    if (!rating.empty()) attributes += " xmp:Rating='" + rating + "'";
    if (!label.empty()) attributes += " xmp:Label='" + label + "'";
    if (!flag.empty()) attributes += " kv:Flag='" + flag + "'";
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
           "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:kv='" +
           meta::kv_namespace_uri() + "'" + attributes +
           "/></rdf:RDF></x:xmpmeta>";
}

// The packet goes through a scratch file because exiftool's "-xmp<=" form loads the whole XMP
// block from a file into the photo.
void embed_xmp(const std::string& photo, const std::string& packet, const std::string& scratch) {
    std::ofstream(scratch) << packet;
    exiftool({"-xmp<=" + scratch}, photo);
}

TEST_F(Listing, RootListsTheUserFoldersThenTheVolumes) {
    // One photo in the pictures folder gives that record a count of 1 and, for the "" request, a
    // poster.
    make_photo(home->pictures + "/" + name + ".jpg");
    // Both "" and "/" ask for the root listing; they differ only in whether posters are made.
    for (const std::string folder : {"", "/"}) {
        const reply r = request("fs_scan_folder_list", folder);
        const auto records = list_entries(r.answer, "folders=");
        ASSERT_GE(records.size(), 6u) << folder;
        EXPECT_EQ(r.result, static_cast<int>(records.size()));
        EXPECT_EQ(r.datasign, "sig");
        // Records come in this fixed order: the five user folders, then the volume "/".
        const std::string expected[] = {home->pictures, home->documents, home->desktop,
                                        home->movies, home->downloads, "/"};
        for (std::size_t i = 0; i < 6; ++i) {
            const auto fields = field_map(parse_record(records[i]));
            EXPECT_EQ(fields.at("url"), expected[i]) << folder << " #" << i;
            EXPECT_EQ(fields.at("kind"), "folder");
        }
        // Posters for the request "" only, and only where images are.
        const auto pictures = field_map(parse_record(records[0]));
        EXPECT_EQ(pictures.at("name"), "Pics");
        EXPECT_EQ(pictures.at("count"), "1");
        // The poster is present for "" and absent for "/", and never on documents, which has no
        // images.
        EXPECT_EQ(pictures.count("posterImage"), folder.empty() ? 1u : 0u) << folder;
        EXPECT_EQ(field_map(parse_record(records[1])).count("posterImage"), 0u);
        EXPECT_EQ(field_map(parse_record(records[5])).at("name"), "");
    }
}

TEST_F(Listing, FolderRecordsCountImagesAndSubFolders) {
    const std::string top = dir.folder("top");
    make_photo(top + "/full/a.jpg", 300, 200);
    make_photo(top + "/full/b.TIF");
    // The full folder counts 3 images (a.jpg, b.TIF, d.JPG): the PNG and notes.txt are not
    // counted, and countSubGroup is 1 because .hidden is skipped and only inner counts.
    make_photo(top + "/full/c.png");  // not listed
    make_photo(top + "/full/d.JPG");
    dir.file("top/full/notes.txt");
    dir.folder("top/full/inner");
    dir.folder("top/full/.hidden");
    dir.folder("top/empty");
    dir.folder("top/.secret");
    make_photo(top + "/pngs/only.png");
    // In pngs only broken.NEF counts, giving count 1; only.png is not counted, and the NEF gives
    // no poster.
    dir.file("top/pngs/broken.NEF", "not raw");  // counted, but no poster comes of it

    struct row {
        data_switches switches;
        std::string folder;
    } rows[] = {{{true, true}, top}, {{true, true}, top + "/"}, {{true, false}, top}};
    for (const row& r : rows) {
        const reply answer = request("fs_scan_folder_list", r.folder, r.switches);
        std::map<std::string, std::map<std::string, std::string>> by_name;
        for (const std::string& record : list_entries(answer.answer, "folders=")) {
            const auto fields = parse_record(record);
            EXPECT_EQ(field_keys(fields)[0], "url");
            auto map = field_map(fields);
            by_name[map["name"]] = map;
        }
        // full, empty and pngs remain; .secret is hidden.
        ASSERT_EQ(by_name.size(), 3u) << r.folder;  // hidden folders are left out
        EXPECT_EQ(answer.result, 3);
        const auto& full = by_name["full"];
        EXPECT_EQ(full.at("url"), top + "/full");  // no "//" for a folder ending in "/"
        EXPECT_EQ(full.at("count"), "3");
        EXPECT_EQ(full.at("countSubGroup"), "1");
        EXPECT_EQ(by_name["empty"].at("count"), "0");
        EXPECT_EQ(by_name["empty"].count("posterImage"), 0u);
        EXPECT_EQ(by_name["pngs"].at("count"), "1");
        EXPECT_EQ(by_name["pngs"].count("posterImage"), 0u);
        // With folder thumbnails off, no record carries a poster, so the hex check is skipped.
        if (!r.switches.read_folder_thumbnail) {
            EXPECT_EQ(full.count("posterImage"), 0u);
            continue;
        }
        // The poster is lower-case hex of a JPEG of the folder's image.
        const std::string hex = full.at("posterImage");
        ASSERT_EQ(hex.size() % 2, 0u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        std::string jpeg;
        // Decodes two hex digits per byte, e.g. "ff" becomes 0xFF, to rebuild the JPEG bytes.
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            jpeg += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        const auto [width, height] = jpeg_size(jpeg, dir / "poster.jpg");
        EXPECT_GT(width, 0);
        // The poster's height is capped at 256.
        EXPECT_LE(height, 256);
    }
    // A missing folder answers the bare "folders=" prefix with no records.
    EXPECT_EQ(request("fs_scan_folder_list", dir / "missing").answer, "folders=");
}

TEST_F(Listing, FileListingTakesJpegRawAndTiffOnly) {
    const std::string folder = dir.folder("photos");
    make_photo(folder + "/one.jpg");
    make_photo(folder + "/two.JPEG");
    make_photo(folder + "/three.tiff");
    dir.file("photos/four.NEF", "raw");
    dir.file("photos/five.cr2", "raw");
    // Not listed: the PNG, the hidden .seven.jpg, the folder named eight.jpg and the symlink
    // nine.jpg; this leaves the five names expected below.
    make_photo(folder + "/six.png");
    dir.file("photos/.seven.jpg", "hidden");
    dir.folder("photos/eight.jpg");
    std::filesystem::create_symlink(folder + "/one.jpg", folder + "/nine.jpg");

    const reply r = request("fs_scan_file_list", folder);
    std::set<std::string> names;
    for (const std::string& record : list_entries(r.answer, "files=")) {
        names.insert(field_map(parse_record(record)).at("name"));
    }
    EXPECT_EQ(names, (std::set<std::string>{"one.jpg", "two.JPEG", "three.tiff", "four.NEF",
                                            "five.cr2"}));
    EXPECT_EQ(r.result, 5);
    // An empty folder answers just "files=".
    EXPECT_EQ(request("fs_scan_file_list", dir.folder("none")).answer, "files=");
}

// A raw file that the decoder would read past its end for hours (a Phase One file cut at its
// second directory, named as a DNG) holds no request: its folder lists, its images answer
// nothing, and a good file's thumbnail is answered right after it.
TEST_F(Listing, ACutRawFileHoldsNoRequest) {
    const std::string folder = dir.folder("cut");
    const auto cut_bytes = pix::test::make_phase_one().endless();
    const std::string cut =
        dir.file("cut/a-cut.dng", std::string(cut_bytes.begin(), cut_bytes.end()));
    const auto good_bytes = pix::test::make_dng({});
    const std::string good =
        dir.file("cut/b-good.dng", std::string(good_bytes.begin(), good_bytes.end()));
    const std::string parent = dir.path();
    // Far above the time these requests take, even under the sanitizers.
    const auto answers = finishes_within(std::chrono::seconds(60), [=] {
        std::vector<reply> r;
        // The order of pushes fixes the indices read below: 0 file list, 1 folder list, 2 to 4 the
        // image commands on the cut file, 5 the good thumbnail.
        r.push_back(request("fs_scan_file_list", folder));
        r.push_back(request("fs_scan_folder_list", parent));
        for (const char* command : {"thumbnail_image", "fullscreen_image", "resized_image"}) {
            r.push_back(request(command, cut));
        }
        r.push_back(request("thumbnail_image", good));
        return r;
    });
    ASSERT_TRUE(answers.has_value()) << "a request did not end";
    std::set<std::string> names;
    for (const std::string& record : list_entries(answers->at(0).answer, "files=")) {
        names.insert(field_map(parse_record(record)).at("name"));
    }
    EXPECT_EQ(names, (std::set<std::string>{"a-cut.dng", "b-good.dng"}));
    const auto folders = list_entries(answers->at(1).answer, "folders=");
    ASSERT_EQ(folders.size(), 1u);
    // The parent's single folder, cut, counts both DNG files, the cut one included.
    EXPECT_EQ(field_map(parse_record(folders[0])).at("count"), "2");
    // Each image command on the cut file answers an empty body.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_TRUE(answers->at(i).answer.empty()) << i;
    const reply& thumbnail = answers->at(5);
    EXPECT_EQ(thumbnail.result, 1);
    EXPECT_EQ(thumbnail.answer.substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(Listing, FileRecordsFieldByField) {
    const std::string jpeg = make_photo(dir / "tagged.jpg");
    exiftool({"-DateTimeOriginal=2021:03:04 05:06:07"}, jpeg);
    embed_xmp(jpeg, xmp_packet("3.7", "Red", "1"), dir / "packet.xmp");

    const reply r = request("fs_scan_file_list", dir.path());
    const auto records = list_entries(r.answer, "files=");
    ASSERT_EQ(records.size(), 1u);
    const auto fields = parse_record(records[0]);
    // Field order is part of the record: url first, then name, coloring, rating, flagging, access
    // and the two times.
    EXPECT_EQ(field_keys(fields), (std::vector<std::string>{"url", "name", "coloring", "rating",
                                                            "flagging", "access", "time_capture",
                                                            "time_file"}));
    const auto f = field_map(fields);
    EXPECT_EQ(f.at("url"), jpeg);
    EXPECT_EQ(f.at("name"), "tagged.jpg");
    EXPECT_EQ(f.at("coloring"), "Red");
    // The XMP rating 3.7 is shown as 3.
    EXPECT_EQ(f.at("rating"), "3");
    EXPECT_EQ(f.at("flagging"), "1");
    EXPECT_EQ(f.at("access"), "rw");
    // Exif "2021:03:04 05:06:07" is shown day first as "04/03/2021 05:06:07".
    EXPECT_EQ(f.at("time_capture"), "04/03/2021 05:06:07");
    EXPECT_EQ(f.at("time_file"), creation_text(jpeg));
}

TEST_F(Listing, RatingsAreCutAndHeldToFiveStars) {
    struct row {
        std::string xmp_rating;
        std::string shown;
    } rows[] = {{"3.7", "3"}, {"-1", "0"}, {"7", "5"}, {"0", "0"}, {"", ""}, {"abc", "0"}};
    for (const row& r : rows) {
        // Each row rewrites the same photo, so only that row's packet is in it.
        const std::string photo = make_photo(dir / "rated.jpg");
        embed_xmp(photo, xmp_packet(r.xmp_rating, "", ""), dir / "packet.xmp");
        const auto f = field_map(parse_record(
            request("meta_read_coloring_rating_flagging_access", photo).answer));
        EXPECT_EQ(f.at("rating"), r.shown) << r.xmp_rating;
        EXPECT_EQ(f.at("coloring"), "");
        EXPECT_EQ(f.at("flagging"), "");
    }
}

TEST_F(Listing, DatesFallBackToTheFileCreation) {
    // No Exif date: a JPEG, a TIFF (whose XMP label is not read) and a raw file the decoder
    // cannot identify all report their creation date as the capture date.
    const std::string jpeg = make_photo(dir / "plain.jpg");
    const std::string tiff = make_photo(dir / "plain.tif");
    // The TIFF gets an XMP label and rating, yet its coloring and rating are still expected to be
    // empty below.
    exiftool({"-XMP-xmp:Label=Blue", "-XMP-xmp:Rating=2"}, tiff);
    const std::string raw = dir.file("plain.NEF", "not really raw");
    for (const std::string& path : {jpeg, tiff, raw}) {
        const reply r = request("meta_read_coloring_rating_flagging_access", path);
        EXPECT_EQ(r.result, 1);
        const auto f = field_map(parse_record(r.answer));
        EXPECT_EQ(f.at("time_capture"), creation_text(path)) << path;
        EXPECT_EQ(f.at("time_file"), creation_text(path)) << path;
        EXPECT_EQ(f.at("coloring"), "") << path;
        EXPECT_EQ(f.at("rating"), "") << path;
    }
    // A TIFF with an Exif date reports it.
    exiftool({"-DateTimeOriginal=2019:12:31 23:59:58"}, tiff);
    const auto f = field_map(
        parse_record(request("meta_read_coloring_rating_flagging_access", tiff).answer));
    // Once the TIFF has an Exif date, that date replaces the creation date as time_capture.
    EXPECT_EQ(f.at("time_capture"), "31/12/2019 23:59:58");
}

TEST_F(Listing, ReadOnlyFilesReportRo) {
    // Root writes anyway: the record is read by an unprivileged child.
    ::chmod(dir.path().c_str(), 0755);
    const std::string photo = make_photo(dir / "locked.jpg");
    ::chmod(photo.c_str(), 0444);
    // The child exits 2 if it cannot drop privileges, 1 on a wrong record, and 0 when access is
    // "ro" and the name matches.
    const child_result child = run_in_child([&] {
        if (!drop_privileges()) return 2;
        const auto f = field_map(
            parse_record(request("meta_read_coloring_rating_flagging_access", photo).answer));
        return f.at("access") == "ro" && f.at("name") == "locked.jpg" ? 0 : 1;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
}

}  // namespace
}  // namespace osb::test
