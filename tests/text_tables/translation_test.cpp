// The translation loader: which language folder it picks, how each file's elements and
// attributes change the three tables, and the placeholders in translated words.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/log_recorder.h"
#include "foundation/standard_folders.h"
#include "metadata/display/label_table.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/text_tables/translation_fixture.h"
#include "text_tables/text_tables.h"
#include "text_tables/translation_files.h"

namespace osb {
namespace {

using test::translation_document;

// Each test gets its own resources folder, LANGUAGE set to "en", and English tables before and
// after it runs.
class Translation : public test::translation_fixture {};

// The cases show that French maps only to "French.lproj", that German uses "de.lproj", that region
// and encoding suffixes are dropped, that a region-named folder is not used, and that
// "English.lproj" is chosen whenever nothing matches, even if it does not exist.
TEST_F(Translation, LanguageFolderFollowsThePreferredLanguage) {
    struct language_case {
        const char* language;
        std::vector<std::string> folders;  // made in the resources folder
        const char* chosen;                // below the resources folder
    } cases[] = {
        {"fr", {"French.lproj", "English.lproj"}, "/French.lproj"},
        {"fr_CA.UTF-8", {"French.lproj"}, "/French.lproj"},  // the language without its region
        {"fr", {"fr.lproj"}, "/English.lproj"},              // French has its own folder name
        {"de", {"de.lproj"}, "/de.lproj"},
        {"de", {"French.lproj"}, "/English.lproj"},
        {"pt_BR", {"pt_BR.lproj"}, "/English.lproj"},
        {"en", {}, "/English.lproj"},  // the fallback need not exist
        {"C", {"C.lproj"}, "/English.lproj"},
    };
    for (const language_case& c : cases) {
        SCOPED_TRACE(c.language);
        // A fresh folder for each case keeps one case's language folders out of the next case.
        test::temp_folder resources;
        for (const std::string& folder : c.folders) resources.folder(folder);
        set_resources_folder(resources.path());
        env.set("LANGUAGE", c.language);
        // The result is the resources path joined with the chosen folder name.
        EXPECT_EQ(language_folder(), resources.path() + c.chosen);
    }
}

TEST_F(Translation, WithoutAResourcesFolderTheEnglishFolderHangsFromNothing) {
    set_resources_folder("");  // the test program has no resources folder beside it
    env.set("LANGUAGE", "fr");
    // With an empty resources path, only the folder name is left.
    EXPECT_EQ(language_folder(), "/English.lproj");
    load_string_tables();  // nothing there: nothing changes, nothing is said
    EXPECT_EQ(string_table_entry(0).text, "Yes");
}

TEST_F(Translation, LoadTranslatesTheThreeTablesFromTheChosenFolder) {
    write("French.lproj/strings.xml", translation_document(R"(<str_yes name="Oui"/>)"));
    write("French.lproj/meta_strings.xml",
          translation_document(R"(<str_meta_exif_camera name="Appareil"/>)"));
    write("French.lproj/commands.xml", translation_document(R"(<cmd_grid name="Grille"/>)"));
    write("English.lproj/strings.xml", translation_document(R"(<str_yes name="Yep"/>)"));
    // LANGUAGE holds a colon-separated list. The first entry, fr, picks the French folder, so the
    // English file's "Yep" is not used.
    env.set("LANGUAGE", "fr:en");
    // The log records warnings and worse, and it must stay empty, so a complete load reports
    // nothing.
    recording_log log(log_level::warning);
    load_string_tables();
    EXPECT_EQ(string_table_entry(0).text, "Oui");
    EXPECT_EQ(meta::label_table_entry(2).label, "Appareil");
    EXPECT_EQ(command_table_entry(152).name, "Grille");
    EXPECT_EQ(log.text(), "");

    env.set("LANGUAGE", "it");  // no Italian folder: the English one
    // A second load does not reset the tables first. The French command name survives because the
    // English folder has no commands.xml.
    load_string_tables();
    EXPECT_EQ(string_table_entry(0).text, "Yep");
    EXPECT_EQ(command_table_entry(152).name, "Grille");  // English is silent about it
}

TEST_F(Translation, PlaceholdersAreReplacedWhereEachFileAllowsThem) {
    // The cases show that strings.xml turns <lf> and <tab> into a line feed and a tab, while
    // commands.xml expands <star> but not those two. Both files fill in <browser>, <os> and
    // <command>. Names are case-sensitive, unknown ones such as <count> are kept, and shortcuts
    // get no replacement at all.
    struct placeholder_case {
        bool command;           // commands.xml row 152, else strings.xml row 0
        const char* attribute;  // the attribute as written in the file
        const char* expected;   // the command's name or shortcut, or the text
        bool shortcut = false;
    } cases[] = {
        {false, R"(name="One.&lt;lf&gt;Two")", "One.\nTwo"},
        {false, R"(name="a&lt;tab&gt;b&lt;lf&gt;&lt;lf&gt;c")", "a\tb\n\nc"},
        {false, R"(name="&lt;browser&gt; on &lt;os&gt; with &lt;command&gt;")",
         "Finder on OSX with Command"},
        {false, R"(name="&lt;count&gt; of &lt;cnt&gt;")", "<count> of <cnt>"},
        {false, R"(name="&lt;&lt;lf&gt;&gt; a &lt; b &lt;tab")", "<\n> a < b <tab"},
        {false, R"(name="&lt;star&gt;")", "<star>"},
        {false, R"(name="&lt;LF&gt;&lt;Tab&gt;")", "<LF><Tab>"},
        {true, R"(name="&lt;star&gt;&lt;star&gt;&lt;star&gt;")", "\u2605\u2605\u2605"},
        {true, R"(name="&lt;browser&gt;/&lt;os&gt;/&lt;command&gt;")", "Finder/OSX/Command"},
        {true, R"(name="a&lt;lf&gt;b&lt;tab&gt;")", "a<lf>b<tab>"},
        {true, R"(name="&lt;STAR&gt;")", "<STAR>"},
        {true, R"(shortcut="&lt;star&gt;&lt;os&gt;&lt;tab&gt;")", "<star><os><tab>", true},
    };
    for (const placeholder_case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // Rebuilding before each case keeps the previous case's translation from being mistaken
        // for this one's.
        init_text_tables();
        const std::string element =
            std::string(c.command ? "<cmd_grid " : "<str_yes ") + c.attribute + "/>";
        // Every case overwrites the same file, and the loader is given its path directly instead
        // of going through a language folder.
        const std::string path = write("case.xml", translation_document(element));
        if (c.command) {
            load_commands_xml(path);
            const command_entry& row = command_table_entry(152);
            EXPECT_EQ(c.shortcut ? row.shortcut : row.name, c.expected);
        } else {
            load_strings_xml(path);
            EXPECT_EQ(string_table_entry(0).text, c.expected);
        }
    }
}

TEST_F(Translation, ElementsReachRowsByKeyOnlyAsDirectChildrenOfTheRoot) {
    const std::string path = write("strings.xml", translation_document(R"(
        <str_sidecar_file name="fichier annexe"/>
        <str_no name="Non" other="ignored">content is ignored<str_ok name="nested"/></str_no>
        <str_no name="second of its name"/>
        <group><str_cancel name="nested one level down"/></group>
        <str_error name=""/>
        <str_warning/>
        <str_unknown_key name="nothing"/>)"));
    // A row changes only through the name attribute of an element directly below the root whose
    // name is a known key. Other attributes, text content and unknown keys have no effect.
    load_strings_xml(path);
    EXPECT_EQ(string_table_entry(338).text, "fichier annexe");  // both rows of the shared key
    EXPECT_EQ(string_table_entry(339).text, "fichier annexe");
    // The later str_no element does not replace the first one's text.
    EXPECT_EQ(string_table_entry(1).text, "Non");
    // The str_ok element nested inside str_no is not applied.
    EXPECT_EQ(string_table_entry(2).text, "OK");
    // The str_cancel element one level down inside group is not applied either.
    EXPECT_EQ(string_table_entry(3).text, "Cancel");
    EXPECT_EQ(string_table_entry(333).text, "");         // an empty attribute empties the text
    EXPECT_EQ(string_table_entry(334).text, "warning");  // no attribute keeps it
}

TEST_F(Translation, CommandsKeepTheSeparatorAndTakeEachAttributeOnItsOwn) {
    const std::string path = write("commands.xml", translation_document(R"(
        <cmd_separator name="séparateur"/>
        <cmd_undo name="Annuler"/>
        <cmd_grid shortcut="&lt;cmd&gt;&lt;g&gt;"/>
        <cmd_next name="Suivant" shortcut=""/>)"));
    load_commands_xml(path);
    // The separator row keeps its English name even though the file names it.
    EXPECT_EQ(command_table_entry(0).name, "separator");
    EXPECT_EQ(command_table_entry(39).name, "Annuler");
    // An element with only a name leaves the shortcut alone, and one with only a shortcut leaves
    // the name alone.
    EXPECT_EQ(command_table_entry(39).shortcut, "<cmd><z>");
    EXPECT_EQ(command_table_entry(152).name, "Grid");
    EXPECT_EQ(command_table_entry(152).shortcut, "<cmd><g>");
    EXPECT_EQ(command_table_entry(187).name, "Suivant");
    // An empty shortcut attribute clears the shortcut.
    EXPECT_EQ(command_table_entry(187).shortcut, "");
}

// In meta_strings.xml, name sets the label and tooltips sets the help text. Placeholders stay as
// written, so <os> is not filled in.
TEST_F(Translation, MetaStringsSetLabelsAndHelpTextsAsWritten) {
    const meta::label_entry& headline = meta::label_table_entry(57);
    // The help text is copied because the referenced row is overwritten by the load.
    const std::string english_help = headline.help;
    const std::string path =
        write("meta_strings.xml",
              translation_document("<" + headline.key + R"( name="Titre &lt;os&gt;"/>)" + "<" +
                                   meta::label_table_entry(89).key +
                                   R"( name="Droits" tooltips="Conditions"/>)"));
    load_meta_strings_xml(path);
    EXPECT_EQ(meta::label_table_entry(57).label, "Titre <os>");
    // Without a tooltips attribute, the English help text is kept.
    EXPECT_EQ(meta::label_table_entry(57).help, english_help);
    EXPECT_EQ(meta::label_table_entry(89).label, "Droits");
    EXPECT_EQ(meta::label_table_entry(89).help, "Conditions");
}

TEST_F(Translation, ARootOnlyFileOrAMissingOneChangesNothing) {
    recording_log log(log_level::warning);
    // A file with a different root and no children, a file with only a comment, a missing file and
    // an empty path all leave all three tables unchanged and log no warning.
    for (const std::string& path :
         {write("root.xml", "<?xml version=\"1.0\"?><strings/>"),
          write("comment.xml", "<?xml version=\"1.0\"?>\n<!-- nothing else -->\n"),
          resources / "missing.xml", std::string()}) {
        SCOPED_TRACE(path);
        load_strings_xml(path);
        load_commands_xml(path);
        load_meta_strings_xml(path);
    }
    expect_english_tables();
    EXPECT_EQ(log.text(), "");
}

// Loads merge: the second file changes only the rows it names, and rows that neither file names
// stay English.
TEST_F(Translation, ASecondLoadKeepsEarlierTranslationsWhereItIsSilent) {
    load_strings_xml(
        write("first.xml", translation_document(R"(<str_yes name="Oui"/><str_no name="Non"/>)")));
    load_strings_xml(
        write("second.xml", translation_document(R"(<str_no name="Nein"/><str_ok name="Gut"/>)")));
    EXPECT_EQ(string_table_entry(0).text, "Oui");
    EXPECT_EQ(string_table_entry(1).text, "Nein");
    EXPECT_EQ(string_table_entry(2).text, "Gut");
    EXPECT_EQ(string_table_entry(3).text, "Cancel");
}

}  // namespace
}  // namespace osb
