// The exif record of "meta_read_exif" and the city-to-coordinates lookup behind its position.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "foundation/file_queries.h"
#include "server/source/city_lookup.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

// The thirty field names in the order the exif record lists them. Two tests compare a record's
// keys with this whole list, so adding, removing or moving a field in the record needs the same
// change here.
const std::vector<std::string> exif_keys = {
    "url",          "name",          "coloring",      "rating",        "flagging",
    "access",       "dimensions",    "exposure",      "exposure_bias", "iso",
    "flash",        "metering",      "exposure_program", "focal_len",  "wb",
    "make",         "model",         "cospace",       "time_capture",  "lat",
    "lon",          "headline",      "description",   "artist",        "keywords",
    "dunmoor_notes", "img_location", "img_city",      "img_state",     "img_country"};

// Makes a city database at the path with the given statements.
void make_database(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT_EQ in a void helper only returns from the helper, so the test goes on and then fails
    // where it first reads the database.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs the statements in the string one after another and stops at the first that
    // fails. On failure it sets `error` to a message that the caller must free with sqlite3_free.
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "");
    // sqlite3_free does nothing when given null, so this runs whether or not a message was set.
    sqlite3_free(error);
    sqlite3_close(db);
}

// Each row covers one rule of the lookup. Cities are stored with a country code that is joined
// through country_code. The two Lyon rows check that the first row is the one used. The 'XX'
// country is named 'Fr_nce', which only matches "France" if `_` were a LIKE wildcard. The doubled
// quote in 'St John''s' is SQL's escape for an apostrophe. Negative values test the S and W
// hemispheres.
const char* const city_rows =
    "CREATE TABLE country_code (code TEXT, country TEXT);"
    "CREATE TABLE city_gps (city TEXT, country TEXT, latitude TEXT, longitude TEXT);"
    "INSERT INTO country_code VALUES ('FR', 'France'), ('GB', 'United Kingdom'),"
    " ('XX', 'Fr_nce');"
    "INSERT INTO city_gps VALUES ('Paris', 'FR', '48.8566', '2.3522'),"
    " ('Lyon', 'FR', '45.75', '4.5'), ('Lyon', 'FR', '1', '1'),"
    " ('St John''s', 'GB', '-10.5', '-20.25'), ('Paris', 'XX', '0', '0'),"
    " ('Pa%', 'FR', '5', '5');";

class ExifRecord : public data_source_test {
  protected:
    // The home is shared by the tests of one process: each starts without a database.
    void SetUp() override {
        data_source_test::SetUp();
        // This runs after the base SetUp because `home` comes from there. A database left behind
        // by an earlier test would otherwise change the lookups.
        std::filesystem::remove(database());
    }
    void TearDown() override { std::filesystem::remove(database()); }
    // CityWithoutPositionIsLookedUp checks that the server's city_database_path ends up equal to
    // this path.
    std::string database() const { return home->pictures + "/city2gps.sql"; }
    // Every call writes the same photo.jpg path in `dir`, so a test that calls this in a loop
    // retags one file each time.
    std::string tagged_photo(const std::vector<std::string>& tags) {
        const std::string photo = make_photo(dir / "photo.jpg", 64, 48);
        exiftool(tags, photo);
        return photo;
    }
};

TEST_F(ExifRecord, AllThirtyFieldsInOrder) {
    const std::string photo = tagged_photo(
        {"-Make=Canon", "-Model=EOS 5D", "-ISO=200", "-FocalLength=50", "-FNumber=2.8",
         "-ExposureTime=1/125", "-Artist=Ann Smith", "-DateTimeOriginal=2020:05:17 10:11:12",
         "-IPTC:Headline=Sunset", "-IPTC:Caption-Abstract=At the river", "-IPTC:Keywords=river",
         "-IPTC:Sub-location=Old Bridge", "-IPTC:Province-State=Bavaria",
         "-IPTC:Country-PrimaryLocationName=Germany", "-IPTC:City=Regensburg",
         "-GPSLatitude=49.0158", "-GPSLatitudeRef=N", "-GPSLongitude=12.0996",
         "-GPSLongitudeRef=E", "-ExifIFD:Flash#=16", "-MeteringMode#=5", "-ExposureProgram#=3",
         "-WhiteBalance#=1", "-ColorSpace#=1", "-ExposureCompensation=-1"});
    const reply r = request("meta_read_exif", photo);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.datasign, "sig");
    const auto fields = parse_record(r.answer);
    EXPECT_EQ(field_keys(fields), exif_keys);
    const auto f = field_map(fields);
    EXPECT_EQ(f.at("url"), photo);
    EXPECT_EQ(f.at("name"), "photo.jpg");
    EXPECT_EQ(f.at("access"), "rw");
    EXPECT_EQ(f.at("dimensions"), "64 x 48");
    // Only the shutter time and aperture are checked, not the text around them.
    EXPECT_NE(f.at("exposure").find("1/125"), std::string::npos) << f.at("exposure");
    EXPECT_NE(f.at("exposure").find(" at f/2.8"), std::string::npos) << f.at("exposure");
    EXPECT_EQ(f.at("iso"), "ISO200");
    EXPECT_EQ(f.at("focal_len"), "50mm");
    EXPECT_EQ(f.at("exposure_bias"), "-1 EV");
    // The `#` suffix makes exiftool write the raw number (16 here). The record carries exiftool's
    // printed name for it.
    EXPECT_EQ(f.at("flash"), "Off, Did not fire");
    EXPECT_EQ(f.at("metering"), "Multi-segment");
    EXPECT_EQ(f.at("exposure_program"), "Aperture-priority AE");
    EXPECT_EQ(f.at("wb"), "Manual");
    EXPECT_EQ(f.at("cospace"), "sRGB");
    EXPECT_EQ(f.at("make"), "Canon");
    EXPECT_EQ(f.at("model"), "EOS 5D");
    EXPECT_EQ(f.at("artist"), "Ann Smith");
    // The capture time is written as 2020:05:17 10:11:12 and comes back as day/month/year.
    EXPECT_EQ(f.at("time_capture"), "17/05/2020 10:11:12");
    EXPECT_EQ(f.at("headline"), "Sunset");
    EXPECT_EQ(f.at("description"), "At the river");
    EXPECT_EQ(f.at("keywords"), "river");
    EXPECT_EQ(f.at("dunmoor_notes"), "");
    EXPECT_EQ(f.at("img_location"), "Old Bridge");
    EXPECT_EQ(f.at("img_city"), "Regensburg");
    EXPECT_EQ(f.at("img_state"), "Bavaria");
    EXPECT_EQ(f.at("img_country"), "Germany");
    // The degree sign is two bytes in UTF-8, so the first four bytes are "49" followed by the
    // sign.
    EXPECT_EQ(f.at("lat").substr(0, 4), "49\u00b0");
    EXPECT_EQ(f.at("lat").back(), 'N');
    EXPECT_EQ(f.at("lon").back(), 'E');
}

TEST_F(ExifRecord, MissingOrOddFilesAnswerNothing) {
    // These are a missing file, a folder, an empty path and a relative path. Each gets result 0
    // and an empty answer.
    const std::string paths[] = {dir / "missing.jpg", dir.folder("folder.jpg"), "", "relative.jpg"};
    for (const std::string& path : paths) {
        for (const std::string command :
             {"meta_read_exif", "meta_read_coloring_rating_flagging_access"}) {
            const reply r = request(command, path);
            EXPECT_EQ(r.result, 0) << command << " " << path;
            EXPECT_EQ(r.answer, "") << command << " " << path;
        }
    }
    // A file without any metadata still gets every field.
    const reply r = request("meta_read_exif", dir.file("bare.jpg", "no image"));
    // A file that exiftool cannot read as an image still yields all thirty keys, each with
    // whatever value the record gives it.
    EXPECT_EQ(field_keys(parse_record(r.answer)), exif_keys);
}

TEST_F(ExifRecord, CityWithoutPositionIsLookedUp) {
    make_database(database(), city_rows);
    struct row {
        std::string city, country;
        // Worked example for Paris: 48.8566 gives 48°. The remainder 0.8566 × 60 = 51.396 gives
        // 51'. Then 0.396 × 60 = 23.76 gives 23.76". A negative value flips the letter, so -10.5
        // becomes 10°30'0"S.
        std::string lat, lon;  // "" when not found
    } rows[] = {
        {"Paris", "France", "48\u00b051'23.76\"N", "2\u00b021'7.92\"E"},
        {"paris", "FRANCE", "48\u00b051'23.76\"N", "2\u00b021'7.92\"E"},  // case is ignored
        {"Lyon", "France", "45\u00b045'0\"N", "4\u00b030'0\"E"},              // the first row
        {"St John's", "United Kingdom", "10\u00b030'0\"S", "20\u00b015'0\"W"},
        {"Pa%", "France", "5\u00b00'0\"N", "5\u00b00'0\"E"},  // "%" is a letter, not a wildcard
        {"P_ris", "France", "", ""},
        {"Paris", "Atlantis", "", ""},
        {"Nowhere", "France", "", ""},
    };
    for (const row& r : rows) {
        const std::string photo = tagged_photo({"-IPTC:City=" + r.city,
                                                "-IPTC:Country-PrimaryLocationName=" + r.country});
        // The photo has a city and a country but no GPS tags, so lat and lon can only come from
        // the database.
        const auto f = field_map(parse_record(request("meta_read_exif", photo).answer));
        EXPECT_EQ(f.at("img_city"), r.city);
        EXPECT_EQ(f.at("lat"), r.lat) << r.city << ", " << r.country;
        EXPECT_EQ(f.at("lon"), r.lon) << r.city << ", " << r.country;
    }
    EXPECT_EQ(city_database_path, database());
}

TEST_F(ExifRecord, APositionInThePhotoWins) {
    make_database(database(), city_rows);
    const std::string photo =
        tagged_photo({"-IPTC:City=Paris", "-IPTC:Country-PrimaryLocationName=France",
                      "-GPSLatitude=10", "-GPSLatitudeRef=S", "-GPSLongitude=20",
                      "-GPSLongitudeRef=W"});
    const auto f = field_map(parse_record(request("meta_read_exif", photo).answer));
    // When the photo has its own coordinates, those are used even though Paris, France is in the
    // database.
    EXPECT_EQ(f.at("lat"), "10\u00b00'0\"S");
    EXPECT_EQ(f.at("lon"), "20\u00b00'0\"W");
}

TEST_F(ExifRecord, AMissingDatabaseStaysMissing) {
    ASSERT_FALSE(file_exists(database()));
    const std::string photo =
        tagged_photo({"-IPTC:City=Paris", "-IPTC:Country-PrimaryLocationName=France"});
    const auto f = field_map(parse_record(request("meta_read_exif", photo).answer));
    EXPECT_EQ(f.at("lat"), "");
    EXPECT_EQ(f.at("lon"), "");
    // A lookup with no database must not create one, as a plain sqlite3_open would.
    EXPECT_FALSE(file_exists(database()));

    db_city_to_gps lookup;
    EXPECT_FALSE(lookup.open_default());
    EXPECT_FALSE(lookup.open(dir / "other.sql"));
    EXPECT_FALSE(file_exists(dir / "other.sql"));
    std::string lat = "kept", lon = "kept";
    // A failed lookup leaves lat and lon as they were.
    EXPECT_FALSE(lookup.get_gps_from_city("France", "Paris", lat, lon));
    EXPECT_EQ(lat, "kept");
}

TEST_F(ExifRecord, DatabasesAreOnlyRead) {
    // An empty file, a file that is no database and a database without the tables give no
    // coordinates and are left as they were.
    const std::string empty = dir.file("empty.sql", "");
    const std::string text = dir.file("text.sql", "just text, no database");
    const std::string bare = dir / "bare.sql";
    make_database(bare, "CREATE TABLE other (x TEXT);");
    for (const std::string& path : {empty, text, bare}) {
        const std::string before = read_text(path);
        db_city_to_gps lookup;
        std::string lat, lon;
        // Whether open succeeds on these files is not fixed. Either way, no coordinates come out.
        if (lookup.open(path)) {
            EXPECT_FALSE(lookup.get_gps_from_city("France", "Paris", lat, lon));
        }
        EXPECT_EQ(lat, "");
        // close reports success after a failed open as well.
        EXPECT_TRUE(lookup.close());
        // The bytes are compared so that the empty file is not turned into a database by being
        // opened.
        EXPECT_EQ(read_text(path), before) << path;
    }
}

TEST(CityLookup, LikeWildcardsAreEscaped) {
    // `%`, `_` and the backslash each get a backslash in front of them; the quote is left as it
    // is. So "a%b_c\d'e" becomes a\%b\_c\\d'e.
    EXPECT_EQ(escape_like("a%b_c\\d'e"), "a\\%b\\_c\\\\d'e");
    EXPECT_EQ(escape_like(""), "");
}

}  // namespace
}  // namespace osb::test
