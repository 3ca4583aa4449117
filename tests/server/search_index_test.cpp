// The photo search index file: its ten tables (new, empty and older files), the rows of photos
// tagged by exiftool read back with the sqlite3 shell, and writing that is all or nothing: a
// statement refused mid-url, unreadable files and two connections adding one url.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/date_time.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "tests/server/search_fixture.h"

namespace osb::test {
namespace {

// The shell's answer to table_names on a complete file: each table name on a line of its own, in
// alphabetical order, note_table among them.
const char* const ten_tables =
    "exif_table\ngps_table\ninfo_table\niptc_contact_table\niptc_content_table\n"
    "iptc_image_table\niptc_status_table\nkeywords_table\nnote_table\nurls_table\n";

// Only tables are listed, not the lookup indexes, and they are sorted by name, so the output can
// be compared with ten_tables as one string.
const char* const table_names = "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;";

// The nine tables of an index file made before notes existed, with one photo in it.
const char* const older_file =
    "CREATE TABLE urls_table (url_id INTEGER PRIMARY KEY, url TEXT, path TEXT, filename TEXT,"
    " extension TEXT);"
    "CREATE TABLE keywords_table (keyword_id INTEGER PRIMARY KEY, keyword TEXT, url_id INTEGER);"
    "CREATE TABLE info_table (info_id INTEGER PRIMARY KEY, created_datetime INTEGER,"
    " modified_datetime INTEGER, rating INTEGER, coloring INTEGER, url_id INTEGER);"
    "CREATE TABLE exif_table (exif_id INTEGER PRIMARY KEY, model TEXT, focal_length TEXT,"
    " aperture TEXT, exposure_time TEXT, iso TEXT, url_id INTEGER);"
    "CREATE TABLE gps_table (gps_id INTEGER PRIMARY KEY, latitude REAL, longitude REAL,"
    " altitude REAL, url_id INTEGER);"
    "CREATE TABLE iptc_contact_table (iptc_contact_id INTEGER PRIMARY KEY, creator TEXT,"
    " job_title TEXT, adress TEXT, city TEXT, state TEXT, postal_code TEXT, country TEXT,"
    " phone TEXT, email TEXT, website TEXT, url_id INTEGER);"
    "CREATE TABLE iptc_content_table (iptc_content_id INTEGER PRIMARY KEY, headline TEXT,"
    " description TEXT, keywords TEXT, iptc_subject_code TEXT, description_writer TEXT,"
    " url_id INTEGER);"
    "CREATE TABLE iptc_image_table (iptc_image_id INTEGER PRIMARY KEY, date_created INTEGER,"
    " intellectual_genre TEXT, iptc_scene TEXT, location TEXT, city TEXT, state TEXT,"
    " country TEXT, iso_country_code TEXT, url_id INTEGER);"
    "CREATE TABLE iptc_status_table (iptc_status_id INTEGER PRIMARY KEY, title TEXT,"
    " job_id TEXT, instructions TEXT, provider TEXT, source TEXT, copyright_notice TEXT,"
    " right_usage_terms TEXT, url_id INTEGER);"
    "INSERT INTO urls_table VALUES (7, '/p/a.jpg', '/p', 'a', 'jpg');"
    "INSERT INTO keywords_table VALUES (1, 'old', 7);";

using SearchIndexFile = search_index_test;

TEST_F(SearchIndexFile, ANewFileGetsTheTenTables) {
    {
        // The connection lives only in this block, so it is gone before the shell reads the file
        // below.
        db_search db;
        ASSERT_TRUE(db.open(index));
        EXPECT_TRUE(db.is_open());
        EXPECT_TRUE(db.close());
        // A second close answers false because nothing is open any more.
        EXPECT_FALSE(db.close());
    }
    EXPECT_EQ(rows(table_names), ten_tables);
    // Columns in order, the primary key first and url_id last (referring to urls_table).
    const std::pair<const char*, const char*> columns[] = {
        {"urls_table", "url_id,url,path,filename,extension"},
        {"keywords_table", "keyword_id,keyword,url_id"},
        {"info_table", "info_id,created_datetime,modified_datetime,rating,coloring,url_id"},
        {"exif_table", "exif_id,model,focal_length,aperture,exposure_time,iso,url_id"},
        {"gps_table", "gps_id,latitude,longitude,altitude,url_id"},
        {"iptc_contact_table",
         "iptc_contact_id,creator,job_title,adress,city,state,postal_code,country,phone,email,"
         "website,url_id"},
        {"iptc_content_table",
         "iptc_content_id,headline,description,keywords,iptc_subject_code,description_writer,"
         "url_id"},
        {"iptc_image_table",
         "iptc_image_id,date_created,intellectual_genre,iptc_scene,location,city,state,country,"
         "iso_country_code,url_id"},
        {"iptc_status_table",
         "iptc_status_id,title,job_id,instructions,provider,source,copyright_notice,"
         "right_usage_terms,url_id"},
        {"note_table", "note_id,kind,description,x,y,w,h,highlight_color,post_it_color,url_id"},
    };
    // Three checks for each table: the column names in order, the first column as primary key,
    // and, for every table but urls_table, a foreign key from url_id to urls_table.url_id.
    for (const auto& [table, names] : columns) {
        EXPECT_EQ(rows(std::string("SELECT group_concat(name) FROM pragma_table_info('") + table +
                       "');"),
                  std::string(names) + "\n");
        EXPECT_EQ(rows(std::string("SELECT pk FROM pragma_table_info('") + table +
                       "') WHERE cid=0;"),
                  "1\n");
        if (std::string(table) != "urls_table") {
            // "table", "to" and "from" are quoted because they are SQL keywords; the shell joins
            // the three columns with "|".
            EXPECT_EQ(rows(std::string("SELECT \"table\", \"to\", \"from\" FROM "
                                       "pragma_foreign_key_list('") +
                           table + "');"),
                      "urls_table|url_id|url_id\n")
                << table;
        }
    }
    // The journal mode is stored in the file, so the shell still sees "wal" after the connection
    // is closed.
    EXPECT_EQ(rows("PRAGMA journal_mode;"), "wal\n");
    // The lookup indexes (urls_table.url and every url_id).
    EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE type='index';"), "10\n");
}

// A file with the nine older tables gains note_table and the lookup indexes, and keeps its
// existing schema and rows.
TEST_F(SearchIndexFile, AnOlderFileOnlyGainsNotesAndLookups) {
    // The shell writes the nine tables and one photo's rows. Its answer is not checked here.
    sqlite_cli(index, older_file);
    // Taken before the open, so any change the open makes to urls_table shows as a difference
    // below.
    const std::string before = rows(".schema urls_table");
    {
        db_search db;
        ASSERT_TRUE(db.open(index));
    }
    EXPECT_EQ(rows(table_names), ten_tables);
    // The table's own statement stays the same. Only the lookup index on url is added, and the
    // shell prints it after the table.
    EXPECT_EQ(rows(".schema urls_table"),
              before + "CREATE INDEX urls_table_url ON urls_table(url);\n");
    // The old photo keeps url_id 7 and its keyword keeps pointing at it.
    EXPECT_EQ(rows("SELECT * FROM urls_table; SELECT * FROM keywords_table;"),
              "7|/p/a.jpg|/p|a|jpg\n1|old|7\n");
    // A second open finds everything in place and writes nothing.
    const auto stamp = std::filesystem::last_write_time(index);
    // Both the schema and the write time are taken before the second open, so a second open that
    // wrote anything would change one of them.
    const std::string schema = rows(".schema");
    db_search again;
    ASSERT_TRUE(again.open(index));
    // find_url_id answers with the id as text: here the id from the older file.
    EXPECT_EQ(again.find_url_id("/p/a.jpg"), "7");
    EXPECT_TRUE(again.close());
    EXPECT_EQ(rows(".schema"), schema);
    EXPECT_EQ(std::filesystem::last_write_time(index), stamp);
}

// A zero-length file is opened as a new database. Content that is not a database, or a folder,
// makes open fail.
TEST_F(SearchIndexFile, AnEmptyFileGetsTheTablesAndOthersAreRefused) {
    // Records the log lines written while this object lives, so the contains checks below can read
    // them.
    recording_log log;
    // A file an interrupted first open left empty.
    dir.file("ZENTA_search.idx", "");
    db_search db;
    // A zero-length file is accepted and given every table.
    ASSERT_TRUE(db.open(index));
    EXPECT_TRUE(db.close());
    EXPECT_EQ(rows(table_names), ten_tables);

    // A file that is no database is reported and left as it was.
    const std::string text = dir.file("text.idx", "not a database at all, only some text....");
    // The text file makes open fail, and SQLite's own message reaches the log.
    EXPECT_FALSE(db.open(text));
    EXPECT_TRUE(log.contains("SQL error: file is not a database"));
    // Nothing is open after the failed open.
    (void)db.close();
    // Comparing the file's text shows that the failed open wrote nothing into it.
    EXPECT_EQ(read_text(text), "not a database at all, only some text....");

    // A folder where the file should be cannot be opened.
    const std::string folder = dir.folder("folder.idx");
    // A folder fails at the open step itself, and afterwards is_open is false.
    EXPECT_FALSE(db.open(folder));
    EXPECT_FALSE(db.is_open());
    EXPECT_TRUE(log.contains("Can't open database: "));

    // Nothing open: every operation answers false and touches nothing.
    db_search closed;
    // photo() still makes a real file, so the false answer comes only from having no connection.
    EXPECT_FALSE(closed.index_url(photo("p/a.jpg"), false));
    EXPECT_FALSE(closed.unindex_url("/p/a.jpg"));
    EXPECT_FALSE(closed.set_test_keywords("/p/a.jpg"));
    // With nothing open, find_url_id gives the empty string, the same answer as for an unknown
    // url.
    EXPECT_EQ(closed.find_url_id("/p/a.jpg"), "");
}

// open_default takes its file from the shared search_index_path and refuses an empty path.
TEST_F(SearchIndexFile, OpenDefaultNeedsAPath) {
    // The shared path is saved and put back at the end. Every check in this test is an EXPECT, so
    // the restore always runs.
    const std::string saved = search_index_path;
    search_index_path.clear();
    db_search db;
    EXPECT_FALSE(db.open_default());
    EXPECT_FALSE(db.is_open());
    search_index_path = index;
    EXPECT_TRUE(db.open_default());
    EXPECT_EQ(rows(table_names), ten_tables);
    search_index_path = saved;
}

using SearchIndexRows = search_index_test;

// A photo with no tags gets only its url, info and keyword rows, and every metadata table stays
// empty.
TEST_F(SearchIndexRows, APhotoWithoutMetadata) {
    const std::string url = photo("Pictures/x/IMG_1.JPG");
    std::int64_t created = 0, modified = 0, changed = 0, size = 0;
    // The file's own dates, in the same form info_table stores them.
    ASSERT_TRUE(get_file_dates(url, created, modified, changed, size));
    db_search db;
    ASSERT_TRUE(db.open(index));
    ASSERT_TRUE(db.index_url(url, false));
    // The url row: id 1, the full url, its folder, the file name without extension, and the
    // extension without its dot, with its case kept ("JPG").
    EXPECT_EQ(rows("SELECT * FROM urls_table;"),
              "1|" + url + "|" + dir.path() + "/Pictures/x|IMG_1|JPG\n");
    // Created and modified come from the file. Rating and coloring are 0 when no metadata gives
    // them, and url_id is 1.
    EXPECT_EQ(rows("SELECT * FROM info_table;"),
              "1|" + std::to_string(created) + "|" + std::to_string(modified) + "|0|0|1\n");
    // The date keywords are built from the creation date, so the expected text is made with the
    // same date_time.
    const date_time made(created);
    // The keyword order: file name, extension with its dot, month name, weekday name, the date as
    // dd/mm/yyyy, and the time text.
    EXPECT_EQ(rows("SELECT group_concat(keyword, '|') FROM keywords_table WHERE url_id=1;"),
              "IMG_1|.JPG|" + made.month_name() + "|" + made.weekday_name() + "|" +
                  made.format("%d/%m/%Y") + "|" + made.time_text() + "\n");
    // Groups with nothing to store add no row at all, not an empty one.
    for (const char* table : {"exif_table", "gps_table", "iptc_contact_table",
                              "iptc_content_table", "iptc_image_table", "iptc_status_table",
                              "note_table"}) {
        EXPECT_EQ(rows(std::string("SELECT count(*) FROM ") + table + ";"), "0\n") << table;
    }
}

// Every metadata group the index stores, as exiftool writes it.
const std::vector<std::string> every_group = {
    "-Exif:Make=Dunmoor", "-Exif:Model=DM-5 Mark II", "-Exif:FocalLength=50",
    "-Exif:FNumber=2.8", "-Exif:ExposureTime=1/250", "-Exif:ISO=200",
    "-Exif:DateTimeOriginal=2013:12:25 10:30:00",
    "-GPSLatitude=48.8566", "-GPSLatitudeRef=N", "-GPSLongitude=2.3522", "-GPSLongitudeRef=E",
    "-GPSAltitude=35.456", "-GPSAltitudeRef=0",
    "-XMP:Rating=4", "-XMP:Label=Approved",
    "-IPTC:By-line=Ann Author", "-XMP:AuthorsPosition=Photographer",
    "-XMP:CreatorAddress=1 Quay", "-XMP:CreatorCity=Lyon", "-XMP:CreatorRegion=Rhone",
    "-XMP:CreatorPostalCode=69001", "-XMP:CreatorCountry=France",
    "-XMP:CreatorWorkTelephone=+33 1", "-XMP:CreatorWorkEmail=ann@example.org",
    "-XMP:CreatorWorkURL=https://example.org",
    "-IPTC:Headline=Harbour at dusk", "-IPTC:Caption-Abstract=Boats in the harbour",
    "-IPTC:Keywords=boat", "-IPTC:Keywords=harbour", "-IPTC:SubjectReference=IPTC:04000000",
    "-IPTC:Writer-Editor=Ed Writer",
    "-IPTC:DateCreated=2013:12:24", "-IPTC:TimeCreated=18:05:00",
    "-XMP:IntellectualGenre=Feature", "-XMP:Scene=011900", "-XMP:Location=Old Port",
    "-IPTC:City=Marseille", "-IPTC:Province-State=Provence", "-IPTC:Country-PrimaryLocationName=France",
    "-IPTC:Country-PrimaryLocationCode=FRA",
    "-IPTC:ObjectName=Dusk", "-IPTC:OriginalTransmissionReference=JOB-7",
    "-IPTC:SpecialInstructions=None", "-IPTC:Credit=Agency", "-IPTC:Source=Archive",
    "-IPTC:CopyrightNotice=(c) Ann", "-XMP:UsageTerms=Editorial only",
    "-XMP-zenta:notes=1 2 3 0.1 0.2 0.3 0.4|first note",
    "-XMP-zenta:notes=4 5 6 0.5 0.25 0.125 0.0625|second",
};

// One photo carrying every group. Each table is read back whole, and then the keywords in the
// order they were added.
TEST_F(SearchIndexRows, EveryGroupRowByRow) {
    const std::string url = photo("p/tagged.jpg", every_group);
    db_search db;
    ASSERT_TRUE(db.open(index));
    ASSERT_TRUE(db.index_url(url, false));
    // Dates in the local zone as date(1) reads them; the modification date as stat(1) gives it.
    const std::string captured = run_command("date -d '2013-12-25 10:30:00' +%s");
    // An IPTC date with no time is read as local midnight of that day.
    const std::string created = run_command("date -d '2013-12-24 00:00:00' +%s");
    // stat prints the modification time in seconds, the form that info_table's modified column is
    // compared with.
    const std::string modified = run_command("stat -c %Y " + shell_quoted(url));
    // Drops the last character, the newline that ends the command's output: "123\n" gives "123".
    const auto line = [](const std::string& number) { return number.substr(0, number.size() - 1); };
    EXPECT_EQ(rows("SELECT * FROM urls_table;"),
              "1|" + url + "|" + dir.path() + "/p|tagged|jpg\n");
    // The original capture date takes the created column. The rating is 4, and the label Approved
    // is stored as coloring 4.
    EXPECT_EQ(rows("SELECT * FROM info_table;"),
              "1|" + line(captured) + "|" + line(modified) + "|4|4|1\n");
    // The model is stored with unit marks added ("50mm", "f/2.8", "1/250s", "ISO200"). The make
    // does not go into exif_table; it appears only among the keywords.
    EXPECT_EQ(rows("SELECT * FROM exif_table;"), "1|DM-5 Mark II|50mm|f/2.8|1/250s|ISO200|1\n");
    // The values appear rounded to two decimals (48.8566 gives 48.86, 35.456 gives 35.46). The
    // keywords hold the position in degrees, minutes and seconds: 0.8566 times 60 is 51.396, and
    // 0.396 times 60 is 23.76, giving 48°51'23.76"N.
    EXPECT_EQ(rows("SELECT * FROM gps_table;"), "1|48.86|2.35|35.46|1\n");
    EXPECT_EQ(rows("SELECT * FROM iptc_contact_table;"),
              "1|Ann Author|Photographer|1 Quay|Lyon|Rhone|69001|France|+33 1|ann@example.org|"
              "https://example.org|1\n");
    // The IPTC keywords are joined into one column with ", ".
    EXPECT_EQ(rows("SELECT * FROM iptc_content_table;"),
              "1|Harbour at dusk|Boats in the harbour|boat, harbour|IPTC:04000000|Ed Writer|1\n");
    // date_created comes from the IPTC date alone, read as local midnight, not from the capture
    // date.
    EXPECT_EQ(rows("SELECT * FROM iptc_image_table;"),
              "1|" + line(created) + "|Feature|011900|Old Port|Marseille|Provence|France|FRA|1\n");
    EXPECT_EQ(rows("SELECT * FROM iptc_status_table;"),
              "1|Dusk|JOB-7|None|Agency|Archive|(c) Ann|Editorial only|1\n");
    // Each note is "kind highlight post_it x y w h|text": the first three numbers go to kind and
    // the two colors, and the next four to the box. The columns are out of that order. The shell
    // shows 0.125 as 0.13 and 0.0625 as 0.06.
    EXPECT_EQ(rows("SELECT * FROM note_table;"),
              "1|1|first note|0.1|0.2|0.3|0.4|2|3|1\n"
              "2|4|second|0.5|0.25|0.13|0.06|5|6|1\n");
    // The words in the order they are added; the country twice (contact and image).
    EXPECT_EQ(rows("SELECT group_concat(keyword, '|') FROM keywords_table WHERE url_id=1;"),
              "tagged|.jpg|Approved|December|Wednesday|25/12/2013|10:30:00|"
              "48\u00b051'23.76\"N|2\u00b021'7.92\"E|"
              "Dunmoor|DM-5 Mark II|50mm|f/2.8|1/250s|ISO200|"
              "Ann Author|Photographer|1 Quay|Lyon|France|"
              "Feature|011900|Old Port|Marseille|Provence|France|"
              "boat|harbour|Harbour at dusk|Boats in the harbour|Ed Writer|"
              "Dusk|JOB-7|None|Agency|Archive|(c) Ann|Editorial only|"
              "first note|second\n");
}

// Each case starts from a fresh index and checks that tags giving nothing usable add no row, or
// only the parts they give.
TEST_F(SearchIndexRows, GroupsThatGiveNothingAddNoRow) {
    struct row_case {
        // File name of the photo, made relative to the temporary folder.
        const char* name;
        // exiftool arguments written into the photo. These can be empty.
        std::vector<std::string> tags;
        const char* query;  // on the index after the photo
        const char* expected;
    };
    // In the notes case, "7 7 7" has no "|" and stores all zeros with an empty text. "1 2|" gives
    // kind 1 and highlight 2. Neither empty text nor the raw strings become keywords.
    const row_case cases[] = {
        // A position of exactly 0/0 is no position.
        {"zero.jpg", {"-GPSLatitude=0", "-GPSLatitudeRef=N", "-GPSLongitude=0",
                      "-GPSLongitudeRef=E"}, "SELECT count(*) FROM gps_table;", "0\n"},
        // Only latitude: a row (longitude 0), and its words.
        {"lat.jpg", {"-GPSLatitude=10.5", "-GPSLatitudeRef=S"},
         "SELECT latitude, longitude FROM gps_table;", "-10.5|0.0\n"},
        // A make alone is no camera row.
        {"make.jpg", {"-Exif:Make=Dunmoor"}, "SELECT count(*) FROM exif_table;", "0\n"},
        // An image group without a date created stores 0, not the time of indexing.
        {"nodate.jpg", {"-IPTC:City=Paris"}, "SELECT date_created, city FROM iptc_image_table;",
         "0|Paris\n"},
        // XMP's date created (with its time).
        {"xmpdate.jpg", {"-XMP:DateCreated=2014:02:03 04:05:06"},
         "SELECT date_created = CAST(strftime('%s', '2014-02-03 04:05:06', 'utc') AS INTEGER)"
         " FROM iptc_image_table;",
         "1\n"},
        // A note without "|", and one whose text is empty.
        {"notes.jpg", {"-XMP-zenta:notes=7 7 7", "-XMP-zenta:notes=1 2|"},
         "SELECT kind, description, x, highlight_color, post_it_color FROM note_table;"
         "SELECT count(*) FROM keywords_table WHERE keyword IN ('', '7 7 7', '|');",
         "0||0.0|0|0\n1||0.0|2|0\n0\n"},
    };
    // Every case is alone in its file, so its photo is always url_id 1 and the query sees only
    // that photo's rows.
    for (const row_case& c : cases) {
        // The previous iteration's connection is already gone when its scope ends, so the file can
        // be removed and opened as new.
        std::filesystem::remove(index);
        const std::string url = photo(c.name, c.tags);
        db_search db;
        ASSERT_TRUE(db.open(index));
        ASSERT_TRUE(db.index_url(url, false)) << c.name;
        EXPECT_EQ(rows(c.query), c.expected) << c.name;
    }
}

using SearchIndexWrites = search_index_test;

// A statement refused partway through one url's rows leaves the whole index as it was, both for a
// re-indexed url and for a new one.
TEST_F(SearchIndexWrites, AFailedStatementKeepsTheOldRows) {
    recording_log log;
    // The first index holds a headline and a title, so both the content and status tables have
    // rows to lose.
    const std::string url = photo("p/a.jpg", {"-IPTC:Headline=first", "-IPTC:ObjectName=one"});
    db_search db;
    ASSERT_TRUE(db.open(index));
    ASSERT_TRUE(db.index_url(url, false));
    // A full dump of every table, compared after each refused write.
    const std::string before = dump();
    // The file refuses one table's rows, after several others were written for the url.
    sqlite_cli(index,
               "CREATE TRIGGER refuse BEFORE INSERT ON iptc_status_table "
               "BEGIN SELECT RAISE(ABORT, 'status refused'); END;");
    // The photo gets new tags, so a successful index would change rows in several tables before
    // reaching iptc_status_table.
    photo("p/a.jpg", {"-IPTC:Headline=second", "-IPTC:ObjectName=two", "-GPSLatitude=1"});
    EXPECT_FALSE(db.index_url(url, false));
    EXPECT_TRUE(log.contains("SQL error: status refused"));
    // The dump is unchanged, so the rows already replaced for this url were rolled back together
    // with the refused one.
    EXPECT_EQ(dump(), before);
    // A new url is not half added either: not even its urls_table row.
    EXPECT_FALSE(db.index_url(photo("p/b.jpg", {"-IPTC:ObjectName=three"}), false));
    // The new url left nothing behind, not even its urls_table row.
    EXPECT_EQ(dump(), before);
    // Once the file takes the rows again, the url is written whole.
    sqlite_cli(index, "DROP TRIGGER refuse;");
    // Without the trigger, the same url is rewritten whole: it keeps url_id 1 and holds the new
    // headline and title.
    EXPECT_TRUE(db.index_url(url, false));
    EXPECT_EQ(rows("SELECT url_id, headline FROM iptc_content_table;"
                   "SELECT url_id, title FROM iptc_status_table;"),
              "1|second\n1|two\n");
}

// A file that can no longer be read is never indexed, so its old rows are not replaced by rows
// with invented dates.
TEST_F(SearchIndexWrites, NoDateIsMadeUpForAMissingFile) {
    recording_log log;
    const std::string url = photo("p/gone.jpg", {"-IPTC:Headline=kept"});
    db_search db;
    ASSERT_TRUE(db.open(index));
    ASSERT_TRUE(db.index_url(url, false));
    const std::string before = dump();
    // The photo is gone while its rows from the first index remain.
    ASSERT_TRUE(std::filesystem::remove(url));
    // Re-indexing a missing file fails and leaves the old rows in place.
    EXPECT_FALSE(db.index_url(url, false));
    EXPECT_TRUE(log.contains("Not indexed, no readable file: " + url));
    EXPECT_EQ(dump(), before);
    // Never indexed and missing, or a folder: no row at all.
    EXPECT_FALSE(db.index_url(dir / "p/never.jpg", false));
    // A folder with a photo's name is refused like a missing file.
    EXPECT_FALSE(db.index_url(dir.folder("p/folder.jpg"), false));
    EXPECT_EQ(dump(), before);
    // Sync removes the missing photo's detail rows and keeps its url.
    EXPECT_TRUE(db.sync_url(url));
    // sync_url on a missing photo deletes its detail rows and keeps its urls_table row and id.
    EXPECT_EQ(rows("SELECT url_id, url FROM urls_table;"), "1|" + url + "\n");
    // Keywords, info and content all go. One table of each kind is checked.
    for (const char* table : {"keywords_table", "info_table", "iptc_content_table"}) {
        EXPECT_EQ(rows(std::string("SELECT count(*) FROM ") + table + ";"), "0\n") << table;
    }
}

// A backslash is part of a name: such a photo is indexed as itself (its folder, file name and
// metadata), and sync keeps it while it exists, whatever "\\" read as "/" would name.
TEST_F(SearchIndexWrites, NamesWithBackslashesAreIndexedAsThemselves) {
    // In C++ source "\\" is one backslash, so this file is named back\slash.jpg inside p.
    const std::string real = photo("p/back\\slash.jpg", {"-IPTC:Headline=real"});
    // The decoy sits where reading the backslash as a folder separator would point.
    const std::string decoy = photo("p/back/slash.jpg", {"-IPTC:Headline=decoy"});
    const std::string lone = photo("p/\\lone.jpg", {"-IPTC:Headline=lone"});
    db_search db;
    ASSERT_TRUE(db.open(index));
    ASSERT_TRUE(db.index_url(real, false));
    ASSERT_TRUE(db.index_url(lone, false));
    const std::string folder = dir / "p";
    // The folder is p for both photos. The backslash stays in the file name column, also as its
    // first character.
    EXPECT_EQ(rows("SELECT * FROM urls_table;"), "1|" + real + "|" + folder +
                                                     "|back\\slash|jpg\n2|" + lone + "|" +
                                                     folder + "|\\lone|jpg\n");
    EXPECT_EQ(rows("SELECT url_id, headline FROM iptc_content_table ORDER BY url_id;"),
              "1|real\n2|lone\n");
    // SQL string literals keep a backslash as it is, so the query matches the file-name keyword.
    EXPECT_EQ(rows("SELECT url_id FROM keywords_table WHERE keyword='back\\slash';"), "1\n");

    // Sync keeps what exists and takes away what is gone, each by its own name.
    EXPECT_TRUE(db.sync_url(lone));
    // Both photos exist, so syncing them changes nothing.
    EXPECT_TRUE(db.sync_url(real));
    EXPECT_EQ(rows("SELECT url_id, headline FROM iptc_content_table ORDER BY url_id;"),
              "1|real\n2|lone\n");
    ASSERT_TRUE(std::filesystem::remove(real));
    // The real file is gone. Sync must not treat the decoy's existence as the real photo's.
    EXPECT_TRUE(db.sync_url(real));  // the decoy still exists: it must not count
    EXPECT_EQ(rows("SELECT url_id, headline FROM iptc_content_table;"), "2|lone\n");
    EXPECT_EQ(rows("SELECT count(*) FROM keywords_table WHERE url_id=1;"), "0\n");
    // The decoy was never indexed, so it has no id.
    EXPECT_EQ(db.find_url_id(decoy), "");
}

// An indexed url keeps its id whether it is indexed again, skipped with keep_existing, or
// unindexed and indexed again.
TEST_F(SearchIndexWrites, IndexingAgainKeepsTheUrlId) {
    const std::string url = photo("p/a.jpg", {"-IPTC:Headline=first"});
    const std::string other = photo("p/b.jpg");
    db_search db;
    ASSERT_TRUE(db.open(index));
    ASSERT_TRUE(db.index_url(url, false));
    ASSERT_TRUE(db.index_url(other, false));
    // Ids follow the order in which urls were first indexed.
    EXPECT_EQ(db.find_url_id(url), "1");
    EXPECT_EQ(db.find_url_id(other), "2");
    EXPECT_EQ(db.find_url_id("/p/none.jpg"), "");

    // keep_existing leaves an indexed url alone, even when its photo changed.
    photo("p/a.jpg", {"-IPTC:Headline=second"});
    const std::string before = dump();
    // With keep_existing set, an indexed url returns true and nothing is rewritten, even though
    // its tags changed.
    EXPECT_TRUE(db.index_url(url, true));
    EXPECT_EQ(dump(), before);
    // Without it: the same url_id, fresh rows, the other photo untouched.
    EXPECT_TRUE(db.index_url(url, false));
    // Re-indexing replaces the detail rows and keeps id 1.
    EXPECT_EQ(rows("SELECT url_id, headline FROM iptc_content_table;"), "1|second\n");
    EXPECT_EQ(rows("SELECT count(*) FROM urls_table;"), "2\n");
    EXPECT_EQ(rows("SELECT count(*) FROM info_table WHERE url_id=1;"), "1\n");
    // The old headline's keyword is gone, so keywords are replaced, not added to.
    EXPECT_EQ(rows("SELECT count(*) FROM keywords_table WHERE keyword='first';"), "0\n");

    // Unindexing keeps the url row; a later index reuses its id.
    EXPECT_TRUE(db.unindex_url(url));
    // The one info row left belongs to the other photo. Url 1 lost its info row and every keyword.
    EXPECT_EQ(rows("SELECT count(*) FROM info_table; SELECT count(*) FROM keywords_table"
                   " WHERE url_id=1;"),
              "1\n0\n");
    const std::string unindexed = dump();
    // Unindexing the same url again, or a url never indexed, returns true and changes nothing.
    EXPECT_TRUE(db.unindex_url(url));
    EXPECT_TRUE(db.unindex_url("/p/none.jpg"));
    EXPECT_EQ(dump(), unindexed);
    // The url row kept by unindex gives id 1 back.
    EXPECT_TRUE(db.index_url(url, false));
    EXPECT_EQ(db.find_url_id(url), "1");
}

// set_keywords replaces a url's keywords all at once or not at all. The single-table helpers
// refuse ids and table names that are not plain.
TEST_F(SearchIndexWrites, KeywordsAreReplacedWhole) {
    recording_log log;
    db_search db;
    ASSERT_TRUE(db.open(index));
    // Adds the url with its parts split as index_url would, plus a fixed list of four words.
    EXPECT_TRUE(db.set_test_keywords("/p/k.jpg"));
    EXPECT_EQ(rows("SELECT * FROM urls_table; SELECT group_concat(keyword) FROM keywords_table;"),
              "1|/p/k.jpg|/p|k|jpg\napple,microsoft,google,adobe\n");
    // Empty words are dropped, while duplicates and their order are kept.
    EXPECT_TRUE(db.set_keywords("/p/k.jpg", {"sea", "", "sea", "sky"}));
    EXPECT_EQ(rows("SELECT group_concat(keyword) FROM keywords_table;"), "sea,sea,sky\n");
    // The trigger refuses only the word 'bad', so the first word of the next call is written
    // before the failure.
    sqlite_cli(index,
               "CREATE TRIGGER refuse BEFORE INSERT ON keywords_table WHEN NEW.keyword='bad' "
               "BEGIN SELECT RAISE(ABORT, 'bad word'); END;");
    // The failure undoes 'good' too, and the old words stay.
    EXPECT_FALSE(db.set_keywords("/p/k.jpg", {"good", "bad"}));
    EXPECT_EQ(rows("SELECT group_concat(keyword) FROM keywords_table;"), "sea,sea,sky\n");
    // A new url whose words are refused is not added to urls_table.
    EXPECT_FALSE(db.set_keywords("/p/new.jpg", {"bad"}));
    EXPECT_EQ(rows("SELECT count(*) FROM urls_table;"), "1\n");

    // The single-table operations refuse an empty or malformed id and a foreign table.
    EXPECT_FALSE(db.insert_keywords("", {"x"}));
    // An id that is not a plain number is refused before any SQL runs.
    EXPECT_FALSE(db.insert_info("1; DROP TABLE urls_table", 0, 0, 0, 0));
    // A table name carrying more SQL is refused, and so is a table outside the index (822).
    EXPECT_FALSE(db.delete_url_rows("urls_table; DROP TABLE urls_table", "1"));
    EXPECT_FALSE(db.delete_url_rows("sqlite_master", "1"));
    // An empty id is refused. The valid deletions below clear both tables.
    EXPECT_FALSE(db.delete_keywords(""));
    EXPECT_TRUE(db.delete_keywords("1"));
    EXPECT_TRUE(db.delete_url_row("1"));
    EXPECT_EQ(rows("SELECT count(*) FROM urls_table; SELECT count(*) FROM keywords_table;"),
              "0\n0\n");
}

// Two connections in two threads index the same new urls at the same time. Each url gets one row
// per table.
TEST_F(SearchIndexWrites, TwoConnectionsNeverAddOneUrlTwice) {
    constexpr int photos = 12;
    std::vector<std::string> urls;
    for (int i = 0; i < photos; ++i) {
        // Only the first photo has a headline, so exactly one content row is expected at the end.
        urls.push_back(photo("p/" + std::to_string(i) + ".jpg", i == 0 ? std::vector<std::string>{
                                                                         "-IPTC:Headline=h"}
                                                                   : std::vector<std::string>{}));
    }
    { db_search make; ASSERT_TRUE(make.open(index)); }
    // Two threads, each with its own connection, index the same new urls at the same time.
    std::atomic<int> ready{0};
    // Counts failed opens and failed index calls from both threads.
    std::atomic<int> failures{0};
    // Each thread opens its own connection, then spins until both are open, so their writes
    // overlap.
    auto worker = [&] {
        db_search db;
        if (!db.open(index)) ++failures;
        // The wait that follows lets neither thread start indexing until both connections exist.
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        // Both threads go through the urls in the same order, so they compete for the same new url
        // each time.
        for (const std::string& url : urls)
            if (!db.index_url(url, false)) ++failures;
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    // No open and no index call failed in either thread.
    EXPECT_EQ(failures.load(), 0);
    // The row count equals the distinct count, and both equal the photo count, so no url was added
    // twice.
    EXPECT_EQ(rows("SELECT count(*), count(DISTINCT url) FROM urls_table;"),
              std::to_string(photos) + "|" + std::to_string(photos) + "\n");
    // One info row per photo shows that the second index of each url replaced its rows rather than
    // adding more.
    EXPECT_EQ(rows("SELECT count(*) FROM info_table;"), std::to_string(photos) + "\n");
    EXPECT_EQ(rows("SELECT count(*) FROM iptc_content_table;"), "1\n");
}

}  // namespace
}  // namespace osb::test
