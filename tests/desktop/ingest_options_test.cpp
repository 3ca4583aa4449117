// Ingest settings and work items on a fixed clock: the default templates, the destination and
// backup paths built per source, the delegate, and the refusal of folders that are not absolute.
#include "desktop/ingest_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "foundation/log_recorder.h"
#include "tests/desktop/local_clock.h"
#include "tests/foundation/fake_time.h"
#include "tests/foundation/folder_fixture.h"

namespace {

using osb::test::temp_folder;

using osb::test::local_time;

// 17 May 2024, 09:03:07 local time: the day every ingest below runs on.
const std::time_t ingest_day = local_time(2024, 5, 17, 9, 3, 7);

// Stamps the access and modification times alike, in whole seconds, so that the <modified_*>
// tokens read exactly the second given. On failure, the ASSERT leaves only this helper and names
// the path.
void set_modified(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Settings with the defaults written, a destination under the test's folder and one source per
// name (made in the folder's "card" sub-folder when made is true).
struct ingest_fixture {
    // Everything a case makes lives under this folder: the "card" sources, the "photos"
    // destination and any "backup" folder. That is why the later checks can list it and expect
    // nothing but "card".
    temp_folder root;
    // This fixed clock is passed to build_ingest_items, so every <current_*> token reads
    // 2024-05-17 09:03:07.
    osb::test::fake_time clock{static_cast<double>(ingest_day)};
    osb::ingest_options settings;

    // The defaults are written first and the destination is set afterwards, so the destination is
    // the one value a case starts with that differs from the defaults.
    ingest_fixture() {
        osb::default_ingest_options(settings);
        settings.destination_folder = root / "photos";
    }
    // With made false, only the path is built and no file exists, so the source's dates cannot be
    // read. Each source is appended with an empty user and password. The plain path is returned,
    // not a URL.
    std::string source(const std::string& name, bool made = true) {
        const std::string path =
            made ? root.file("card/" + name, "bytes") : root / ("card/" + name);
        settings.sources.emplace_back(path, "", "");
        return path;
    }
    // Flattens the items in their list order. Each item gives its destination URL, then its backup
    // URL prefixed with "backup " when it has one. This is the same form item_case uses for its
    // expected values.
    std::vector<std::string> build() {
        osb::ingest_items_list items;
        EXPECT_TRUE(osb::build_ingest_items(settings, items, clock));
        std::vector<std::string> urls;
        for (const osb::ingest_item& item : items) {
            urls.push_back(item.destination.url);
            if (!item.backup.url.empty()) urls.push_back("backup " + item.backup.url);
        }
        return urls;
    }
    std::string url(const std::string& relative) const { return "file://" + root / relative; }
};

// The fields are set to other values first, to show that default_ingest_options overwrites them.
// The "<first>" binding added beforehand is still at the front afterwards, so the defaults append
// their bindings instead of clearing the list.
TEST(IngestOptions, DefaultsAndTheirTemplates) {
    osb::ingest_options s;
    s.custom_name = "OLD";
    s.counter_digits = 9;
    s.separator = "~";
    s.file_name_pattern.add("<first>", "kept");
    osb::default_ingest_options(s);

    EXPECT_EQ(s.custom_name, "IMG");
    EXPECT_EQ(s.separator, "");
    EXPECT_EQ(s.counter_start, 1);
    EXPECT_EQ(s.counter_digits, 4);
    EXPECT_EQ(s.destination_folder, "");
    EXPECT_EQ(s.backup_folder, "");
    // Values no default writes: copy, skip, no backup, the XMP sidecars.
    EXPECT_EQ(s.operation, osb::ingest_copy);
    EXPECT_EQ(s.collision_policy, osb::collision_skip);
    EXPECT_FALSE(s.backup_enabled);
    EXPECT_EQ(s.sidecar_extensions, (osb::string_list{".xmp", ".XMP"}));

    using pairs = std::vector<std::pair<std::string, std::string>>;
    // front is the exact run of leading bindings a template starts with. Every template then has
    // 24 more, from "<current_date>" on, all with empty values.
    struct template_case {
        const char* what;
        const osb::name_pattern& pattern;
        std::string text;
        pairs front;
    };
    // The file name and the backup file name share this text, and only the first carries the
    // "<first>" binding added above.
    const std::string file_name =
        "<custom_name><current_year><current_month><current_day><counter>";
    const std::vector<template_case> templates = {
        {"file name",
         s.file_name_pattern,
         file_name,
         {{"<first>", "kept"},
          {"<custom_name>", "IMG"},
          {"<counter>", ""},
          {"<separator_minus>", "-"},
          {"<separator_underscores>", "_"}}},
        {"folder",
         s.folder_pattern,
         "<sub_folder><current_year><sub_folder><current_month><sub_folder><current_day>"
         "<sub_folder>",
         {{"<sub_folder>", "/"},
          {"<separator_minus>", "-"},
          {"<separator_underscores>", "_"},
          {"<custom_name>", "IMG"}}},
        {"backup file name",
         s.backup_file_name_pattern,
         file_name,
         {{"<custom_name>", "IMG"},
          {"<counter>", ""},
          {"<separator_minus>", "-"},
          {"<separator_underscores>", "_"}}},
        {"backup folder",
         s.backup_folder_pattern,
         "<sub_folder><current_year><-><current_month><-><current_day><sub_folder>",
         {{"<->", "-"},
          {"<sub_folder>", "/"},
          {"<separator_minus>", "-"},
          {"<separator_underscores>", "_"},
          {"<custom_name>", "IMG"}}},
    };
    // Worked count: the file name template has 5 front pairs, so it must hold 29 bindings, with
    // "<current_date>" at index 5 and empty values from there to the end.
    for (const template_case& t : templates) {
        EXPECT_EQ(t.pattern.pattern, t.text) << t.what;
        EXPECT_EQ(t.pattern.separator, "") << t.what;
        ASSERT_EQ(t.pattern.bindings.size(), t.front.size() + 24) << t.what;
        EXPECT_EQ(pairs(t.pattern.bindings.begin(), t.pattern.bindings.begin() + t.front.size()),
                  t.front)
            << t.what;
        EXPECT_EQ(t.pattern.bindings[t.front.size()].first, "<current_date>") << t.what;
        for (std::size_t i = t.front.size(); i < t.pattern.bindings.size(); ++i)
            EXPECT_EQ(t.pattern.bindings[i].second, "") << t.what;
    }
}

// prepare changes a fresh fixture before the build. expected is rewritten into URLs by the test,
// so the cases stay independent of where the temporary folder lies.
struct item_case {
    const char* what;
    std::function<void(ingest_fixture&)> prepare;
    std::vector<std::string> expected;  // relative to the test folder; "backup " before backups
};

const std::vector<item_case> item_cases = {
    {"the defaults: dated folders, counters in source order",
     [](ingest_fixture& f) {
         // The counter follows source order, and the extension is kept as the source has it. IMG,
         // then 20240517, then 0001 gives IMG202405170001.jpg, and "b.CR2" keeps ".CR2" in upper
         // case.
         f.source("a.jpg");
         f.source("b.CR2");
         f.source("c.jpg");
     },
     {"photos/2024/05/17/IMG202405170001.jpg", "photos/2024/05/17/IMG202405170002.CR2",
      "photos/2024/05/17/IMG202405170003.jpg"}},
    {"counter from 10 at its natural width",
     [](ingest_fixture& f) {
         f.settings.counter_start = 10;
         // With zero digits the counter takes its natural width, so the start 10 gives 10, 11, 12.
         f.settings.counter_digits = 0;
         for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) f.source(n);
     },
     {"photos/2024/05/17/IMG2024051710.jpg", "photos/2024/05/17/IMG2024051711.jpg",
      "photos/2024/05/17/IMG2024051712.jpg"}},
    {"a negative counter start is zero-filled after its sign",
     [](ingest_fixture& f) {
         // The width counts the sign: the start -2 with 3 digits is "-02", three characters in
         // all.
         f.settings.counter_start = -2;
         f.settings.counter_digits = 3;
         f.source("a.jpg");
     },
     {"photos/2024/05/17/IMG20240517-02.jpg"}},
    {"the separator joins the file name's values",
     [](ingest_fixture& f) {
         // The separator joins only the file name's values (TRIP_2024_05_17_0001). The folder
         // stays 2024/05/17, because its template builds the slashes with <sub_folder>.
         f.settings.separator = "_";
         f.settings.custom_name = "TRIP";
         f.source("a.jpg");
     },
     {"photos/2024/05/17/TRIP_2024_05_17_0001.jpg"}},
    {"a destination folder ending in / gives one / before the year",
     [](ingest_fixture& f) {
         // The trailing slash does not double the one before the year.
         f.settings.destination_folder += "/";
         f.source("a.jpg");
     },
     {"photos/2024/05/17/IMG202405170001.jpg"}},
    {"the original name, several dots, and no extension",
     [](ingest_fixture& f) {
         // The original name is everything before the last dot, so "DSC.0001.final.NEF" gives
         // "DSC.0001.final", then "_0001", then ".NEF". "README" comes out as the bare counter
         // "0002", with no name, separator or extension.
         f.settings.file_name_pattern.pattern = "<original_name><counter>";
         f.settings.separator = "_";
         f.source("DSC.0001.final.NEF");
         f.source("README");
     },
     {"photos/2024/05/17/DSC.0001.final_0001.NEF", "photos/2024/05/17/0002"}},
    {"the modified time from the file",
     [](ingest_fixture& f) {
         // The date is written with dashes and the time with colons, joined by the separator:
         // 2023-01-02_03:04:05.
         f.settings.file_name_pattern.pattern = "<modified_date><modified_time>";
         f.settings.separator = "_";
         set_modified(f.source("old.jpg"), local_time(2023, 1, 2, 3, 4, 5));
     },
     {"photos/2024/05/17/2023-01-02_03:04:05.jpg"}},
    {"the current time for a file whose dates cannot be read",
     [](ingest_fixture& f) {
         // The source is never made, so both the created date and the modified time fall back to
         // the fixture's clock.
         f.settings.file_name_pattern.pattern = "<created_date><modified_time>";
         f.settings.separator = "_";
         f.source("gone.jpg", false);
     },
     {"photos/2024/05/17/2024-05-17_09:03:07.jpg"}},
    {"a remote source is named with the current time and keeps its extension",
     [](ingest_fixture& f) {
         // A source given as a URL is appended directly with its user and password. Its name P1
         // and its extension .ORF come from the URL, while the year comes from the clock.
         f.settings.file_name_pattern.pattern = "<original_name><modified_year>";
         f.settings.sources.emplace_back("ftp://camera.local/DCIM/P1.ORF", "u", "p");
     },
     {"photos/2024/05/17/P12024.ORF"}},
    {"a backup in dashed date folders under the same name",
     [](ingest_fixture& f) {
         // The backup uses the dashed one-level folder of the backup template and the same file
         // name and counter as the destination.
         f.settings.backup_enabled = true;
         f.settings.backup_folder = f.root / "backup";
         f.source("a.jpg");
     },
     {"photos/2024/05/17/IMG202405170001.jpg", "backup backup/2024-05-17/IMG202405170001.jpg"}},
    {"a backup folder without the switch makes no backup",
     [](ingest_fixture& f) {
         // A backup needs both the switch and a folder. This case and the next each leave one of
         // them out.
         f.settings.backup_folder = f.root / "backup";
         f.source("a.jpg");
     },
     {"photos/2024/05/17/IMG202405170001.jpg"}},
    {"the switch without a backup folder makes no backup",
     [](ingest_fixture& f) {
         f.settings.backup_enabled = true;
         f.source("a.jpg");
     },
     {"photos/2024/05/17/IMG202405170001.jpg"}},
    {"a token no one binds stays in the name",
     [](ingest_fixture& f) {
         // An unbound token such as "<counter>" in the folder template is copied into the path
         // literally.
         f.settings.folder_pattern.pattern = "<current_year><counter>";
         f.source("a.jpg");
     },
     {"photos/2024<counter>/IMG202405170001.jpg"}},
    {"no sources, no items", [](ingest_fixture&) {}, {}},
};

// A new fixture is built for each case, so counters and bindings never carry over from one case to
// the next.
TEST(IngestItems, DestinationsAndBackupsPerSource) {
    for (const item_case& c : item_cases) {
        ingest_fixture f;
        c.prepare(f);
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // substr(7) drops the "backup " prefix before the URL is made, and the prefix is then
            // put back.
            expected.push_back(e.starts_with("backup ") ? "backup " + f.url(e.substr(7))
                                                        : f.url(e));
        }
        EXPECT_EQ(f.build(), expected) << c.what;
        // The folders of every item exist.
        for (const std::string& e : expected) {
            const std::string path = e.substr(e.find("://") + 3);
            EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path()))
                << c.what << ": " << path;
        }
    }
}

// The watcher stores copies of the items it is shown. So what it recorded is the item as it stood
// when the delegate fired, not as it ends up.
TEST(IngestItems, ItemsCarryTheSettingsAndFireTheDelegateBeforeTheirDestination) {
    struct watcher {
        std::vector<osb::ingest_item> seen;
        void item_built(const osb::ingest_item& item) { seen.push_back(item); }
    } w;
    ingest_fixture f;
    f.settings.add(osb::delegate_funct_p1<watcher, osb::ingest_item>(&w, &watcher::item_built));
    f.settings.operation = osb::ingest_move;
    f.settings.collision_policy = osb::collision_rename;
    f.settings.flag = 7;
    f.settings.sidecar_extensions = {".xmp", ".THM"};
    const std::string a = f.source("a.jpg");
    f.settings.sources.emplace_back("ftp://camera.local/b.jpg", "user", "secret");

    osb::ingest_items_list items;
    // The new items are appended after this existing one, which keeps index 0 and its empty URL.
    items.emplace_back();  // an item already in the list stays first
    ASSERT_TRUE(osb::build_ingest_items(f.settings, items, f.clock));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].source.url, "");
    for (std::size_t i = 1; i < 3; ++i) {
        const osb::ingest_item& item = items[i];
        // Item i comes from source i - 1, so the items follow the order of the sources.
        EXPECT_EQ(item.source, f.settings.sources[i - 1]);
        EXPECT_EQ(item.operation, osb::ingest_move);
        EXPECT_EQ(item.collision_policy, osb::collision_rename);
        EXPECT_EQ(item.flag, 7);
        EXPECT_EQ(item.sidecar_extensions, (osb::string_list{".xmp", ".THM"}));
        EXPECT_EQ(item.result, osb::ingest_not_done);
        // The destination has no user or password, even for the remote source that carries them.
        EXPECT_EQ(item.destination.user, "");
        EXPECT_EQ(item.destination.password, "");
    }
    ASSERT_EQ(w.seen.size(), 2u);
    EXPECT_EQ(w.seen[0].source.url, "file://" + a);
    // The delegate sees the source's credentials but not yet the operation or the destination,
    // both of which are written after it fires.
    EXPECT_EQ(w.seen[1].source.password, "secret");
    for (const osb::ingest_item& seen : w.seen) {
        EXPECT_EQ(seen.destination.url, "");
        EXPECT_EQ(seen.operation, osb::ingest_copy);  // the settings' values come after
    }
}

// Each build appends two bindings per source to both templates, plus "<original_name>" (and, for
// the file name, "<sub_folder>") on the first build only. With 3 sources, the folder template
// grows by 7 after one build and by 13 after two, while the counter starts again at 1 each time.
TEST(IngestItems, BuildingTwiceRestartsTheCounterAndLengthensTheBindings) {
    ingest_fixture f;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) f.source(n);
    const std::size_t folder_pairs = f.settings.folder_pattern.bindings.size();
    const std::size_t file_pairs = f.settings.file_name_pattern.bindings.size();
    const auto first = f.build();
    EXPECT_EQ(f.settings.folder_pattern.bindings.size(),
              folder_pairs + 3 * 2 + 1);  // "<original_name>" appended once
    EXPECT_EQ(f.settings.file_name_pattern.bindings.size(),
              file_pairs + 3 * 2 + 2);  // "<original_name>" and "<sub_folder>" appended once
    EXPECT_EQ(f.build(), first);
    EXPECT_EQ(f.settings.folder_pattern.bindings.size(), folder_pairs + 6 * 2 + 1);
}

TEST(IngestItems, FolderAndFileNameReadTheClockOnceEach) {
    // A clock that moves one second at every reading.
    struct ticking_clock final : osb::time_source {
        // mutable lets the const now() advance the time, so each reading is one second later than
        // the last.
        mutable time_t next = 0;
        timeval now() const override { return {next++, 0}; }
    } clock;
    clock.next = local_time(2024, 5, 17, 23, 59, 58);
    osb::ingest_options s;
    osb::default_ingest_options(s);
    temp_folder root;
    s.destination_folder = root.path();
    s.folder_pattern.pattern = "<current_day><current_sec>";
    s.file_name_pattern.pattern = "<current_day><current_sec>";
    s.sources.emplace_back(root.file("a.jpg"), "", "");
    osb::ingest_items_list items;
    ASSERT_TRUE(osb::build_ingest_items(s, items, clock));
    ASSERT_EQ(items.size(), 1u);
    // 23:59:58 names the missing-date record, :59 the folder, the next day's 00:00 the file.
    EXPECT_EQ(items[0].destination.url, "file://" + root.path() + "/1759/1800.jpg");
}

// The counter is the start plus the index, written at least digits wide and never cut short. 99999
// + 1 gives 100000 in six characters, and a negative width falls back to the natural width.
TEST(IngestDestinationPath, ACounterWiderThanItsDigitsIsWrittenInFull) {
    ingest_fixture f;
    osb::ingest_item item;
    item.source.set(f.root.file("a.jpg"), "", "");
    struct counter_case {
        std::int32_t index, start, digits;
        std::string name;
    };
    for (const counter_case& c : std::vector<counter_case>{
             {99999, 1, 4, "100000"},
             {0, 1, 4, "0001"},
             {0, 1, 0, "1"},
             {0, 7, -3, "7"},
             {2147483647, 2147483647, 0, "4294967294"},
             {0, 1, 1 << 30, std::string(254, '0') + "1"},
         }) {
        // Only the counter is in the file name, and the folder comes from the default template, so
        // the path is 2024/05/17 followed by the counter and ".jpg".
        f.settings.file_name_pattern.pattern = "<counter>";
        f.settings.counter_start = c.start;
        f.settings.counter_digits = c.digits;
        EXPECT_EQ(
            osb::ingest_destination_path(f.settings, item, f.root.path(), f.settings.folder_pattern,
                                         f.settings.file_name_pattern, c.index, f.clock),
            f.root / ("2024/05/17/" + c.name + ".jpg"))
            << c.index << " " << c.start << " " << c.digits;
    }
}

// Runs in a folder of its own, so that a relative path would show up in it.
TEST(IngestItems, AFolderThatIsEmptyOrNotAbsoluteRefusesTheIngest) {
    // The working directory is moved into a fresh folder, so any relative folder the build made
    // would appear next to "card" there. It is restored at the end.
    temp_folder cwd;
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    struct refusal_case {
        const char* what;
        std::string destination, backup;
        bool backup_enabled;
    };
    const std::string absolute = cwd / "photos";
    for (const refusal_case& c : std::vector<refusal_case>{
             {"an empty destination", "", "", false},
             {"a relative destination", "photos", "", false},
             {"a destination relative to here", "./photos", "", false},
             {"a destination named with a backslash", "\\photos", "", false},
             {"a backup folder named with a backslash", absolute, "\\backup", true},
             {"a relative backup folder in use", absolute, "backup", true},
         }) {
        osb::recording_log log;
        osb::ingest_options s;
        osb::default_ingest_options(s);
        s.destination_folder = c.destination;
        s.backup_folder = c.backup;
        s.backup_enabled = c.backup_enabled;
        s.sources.emplace_back(cwd.file("card/a.jpg"), "", "");
        osb::ingest_items_list items;
        // A refusal leaves the list empty and logs "ingest refused". Each case also leaves the
        // working folder holding only "card".
        EXPECT_FALSE(osb::build_ingest_items(s, items)) << c.what;
        EXPECT_TRUE(items.empty()) << c.what;
        EXPECT_EQ(osb::test::names_in(cwd.path()), std::vector<std::string>{"card"}) << c.what;
        EXPECT_TRUE(log.contains("ingest refused")) << c.what;
        // The path builder refuses them too.
        osb::ingest_item item;
        item.source = s.sources[0];
        // Called directly with the relative base "photos", the path builder returns an empty
        // string rather than a path.
        EXPECT_EQ(osb::ingest_destination_path(s, item, "photos", s.folder_pattern,
                                               s.file_name_pattern, 0),
                  "");
    }
    EXPECT_EQ(osb::test::names_in(cwd.path()), std::vector<std::string>{"card"});
    // Puts back the working directory for the tests that follow.
    std::filesystem::current_path(old_cwd);
}

// A card's file names are not to be trusted: a name made of dots binds "<original_name>" to
// ".." (and a custom name may be ".." too). A name that would climb out of the destination or
// backup folder gives no destination; its item ingests nothing, and no folder is made.
TEST(IngestItems, ANameThatClimbsOutOfItsFolderGivesNoDestination) {
    // In "...jpg" the last dot leaves ".." as the name. Every template is also used for the
    // backup, so both folders are checked against the climb.
    struct climb_case {
        const char* what;
        std::string source_name, folder, file_name, custom_name;
        std::string expected;  // under the test's folder; "" when refused
    };
    for (const climb_case& c : std::vector<climb_case>{
             {"a folder of the original name", "...jpg", "<sub_folder><original_name><sub_folder>",
              "<custom_name><counter>", "IMG", ""},
             {"a file name climbing", "...jpg", "<current_year>",
              "<original_name><sub_folder><counter>", "IMG", ""},
             {"a custom name", "a.jpg", "<sub_folder><custom_name><sub_folder><current_year>",
              "<counter>", "..", ""},
             {"twice up", "...jpg",
              "<original_name><sub_folder><original_name><sub_folder><current_year>", "<counter>",
              "IMG", ""},
             {"dots inside a name are a name", "a...b.jpg", "<original_name>",
              "<original_name><counter>", "IMG", "photos/a...b/a...b0001.jpg"},
             // A backslash is a name character: "..\\x" is a name, and "a\\b" makes no
             // folder "a".
             {"dots and a backslash are a name", "..\\x.jpg", "<original_name>",
              "<original_name><counter>", "IMG", "photos/..\\x/..\\x0001.jpg"},
             {"a backslash makes no folder", "a\\b.jpg", "<current_year>",
              "<original_name><counter>", "IMG", "photos/2024/a\\b0001.jpg"},
         }) {
        ingest_fixture f;
        f.settings.folder_pattern.pattern = c.folder;
        f.settings.file_name_pattern.pattern = c.file_name;
        f.settings.custom_name = c.custom_name;
        f.settings.backup_folder = f.root / "backup";
        f.settings.backup_enabled = true;
        f.settings.backup_folder_pattern.pattern = c.folder;
        f.settings.backup_file_name_pattern.pattern = c.file_name;
        f.source(c.source_name);
        osb::recording_log log;
        osb::ingest_items_list items;
        ASSERT_TRUE(osb::build_ingest_items(f.settings, items, f.clock)) << c.what;
        ASSERT_EQ(items.size(), 1u) << c.what;
        // Accepted cases only check the destination URL: dots inside a name and backslashes stay
        // name characters and make no extra folders.
        if (!c.expected.empty()) {
            EXPECT_EQ(items[0].destination.url, f.url(c.expected)) << c.what;
            continue;
        }
        // Nothing was made beside the card: no folder above or inside the two folders.
        EXPECT_EQ(osb::test::names_in(f.root.path()), std::vector<std::string>{"card"}) << c.what;
        EXPECT_TRUE(log.contains("climbs out")) << c.what;
        osb::ingest_item item = items[0];
        // Ingesting the refused item fails with ingest_destination_unnamed, and even then it
        // creates no folder.
        EXPECT_FALSE(osb::ingest_file(item)) << c.what;
        EXPECT_EQ(item.result, osb::ingest_destination_unnamed) << c.what;
        EXPECT_EQ(osb::test::names_in(f.root.path()), std::vector<std::string>{"card"}) << c.what;
    }
}

// append_ingest_items copies items after those already in the target, results included.
TEST(IngestItems, AppendCopiesEveryItemInOrder) {
    osb::ingest_items_list from(2), to(1);
    from[0].source.url = "file:///a";
    from[1].source.url = "file:///b";
    from[1].result = osb::ingest_success;
    osb::append_ingest_items(from, to);
    ASSERT_EQ(to.size(), 3u);
    EXPECT_EQ(to[1].source.url, "file:///a");
    EXPECT_EQ(to[2].result, osb::ingest_success);
    osb::append_ingest_items(to, to);
    ASSERT_EQ(to.size(), 6u);
    EXPECT_EQ(to[5].source.url, "file:///b");
}

}  // namespace
