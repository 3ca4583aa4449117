/*
 * These tests cover the standard folder lookups on an XDG system. A table first checks how
 * user-dirs.dirs text is parsed for one key against a fixed home. A fixture then points HOME into
 * a temporary folder and clears the XDG homes, so each folder query can be checked against the
 * user-dirs file, its English fallbacks and the XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME
 * variables. Further tests cover the root and temporary folders, the fallback of home to the
 * password database, and the executable and resources folders. Each query fills a string and
 * returns whether it found a folder.
 */
#include "foundation/standard_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/platform/xdg_dirs.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using platform::find_user_dir;

// key is the name between XDG_ and _DIR. nullopt in expected means no usable line was found, and
// an empty string means the folder is disabled.
struct user_dirs_case {
    const char* name;
    const char* text;
    const char* key;
    std::optional<std::string> expected;
};

// Home is "/h/u" in every case. In the last case the final line is relative and is ignored, so B
// from the second line wins over A.
TEST(UserDirsParse, Table) {
    const user_dirs_case cases[] = {
        {"quoted home path", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "PICTURES", "/h/u/Bilder"},
        {"absolute path", "XDG_PICTURES_DIR=\"/srv/photos\"", "PICTURES", "/srv/photos"},
        {"bare value", "XDG_PICTURES_DIR=$HOME/Pics # comment", "PICTURES", "/h/u/Pics"},
        {"space inside quotes", "XDG_VIDEOS_DIR=\"$HOME/My Films\"", "VIDEOS", "/h/u/My Films"},
        {"escaped quote", "XDG_MUSIC_DIR=\"$HOME/a\\\"b\"", "MUSIC", "/h/u/a\"b"},
        {"trailing slash removed", "XDG_MUSIC_DIR=\"$HOME/Music/\"", "MUSIC", "/h/u/Music"},
        {"spaces around key", "  XDG_DESKTOP_DIR = \"$HOME/Desk\"", "DESKTOP", "/h/u/Desk"},
        {"home disables", "XDG_DESKTOP_DIR=\"$HOME\"", "DESKTOP", ""},
        {"home with slash disables", "XDG_DESKTOP_DIR=\"$HOME/\"", "DESKTOP", ""},
        {"absolute home disables", "XDG_DESKTOP_DIR=\"/h/u\"", "DESKTOP", ""},
        {"missing key", "XDG_MUSIC_DIR=\"$HOME/Music\"", "PICTURES", std::nullopt},
        {"key is whole", "XDG_PICTURES_DIRX=\"$HOME/P\"", "PICTURES", std::nullopt},
        {"comment line", "# XDG_PICTURES_DIR=\"$HOME/P\"", "PICTURES", std::nullopt},
        {"relative value ignored", "XDG_PICTURES_DIR=\"Pictures\"", "PICTURES", std::nullopt},
        {"other variable ignored", "XDG_PICTURES_DIR=\"$HOMEX/P\"", "PICTURES", std::nullopt},
        {"open quote ignored", "XDG_PICTURES_DIR=\"$HOME/P", "PICTURES", std::nullopt},
        {"empty text", "", "PICTURES", std::nullopt},
        {"last valid line wins",
         "XDG_PICTURES_DIR=\"$HOME/A\"\r\nXDG_PICTURES_DIR=\"$HOME/B\"\r\nXDG_PICTURES_DIR=\"x\"\n",
         "PICTURES", "/h/u/B"},
    };
    for (const user_dirs_case& c : cases) {
        // The case name goes into the failure message, so a failing row can be found in the table.
        EXPECT_EQ(find_user_dir(c.text, c.key, "/h/u"), c.expected) << c.name;
    }
}

// A temporary home with its own XDG folders; HOME and the XDG variables point into it.
class StandardFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops the test if the temporary home was not made, since HOME would then be empty.
        ASSERT_FALSE(home.path().empty());
        env.set("HOME", home.path());
        env.unset("XDG_CONFIG_HOME");
        env.unset("XDG_CACHE_HOME");
        env.unset("XDG_DATA_HOME");
    }
    // The file goes where the default XDG_CONFIG_HOME, home/.config, puts it.
    void write_user_dirs(const std::string& text) { home.file(".config/user-dirs.dirs", text); }

    test::temp_folder home;
    test::scoped_env env;
};

using folder_query = bool (*)(std::string&);

// Keys in the file win. MUSIC is absent and falls back to the English name, a value of $HOME
// disables the desktop, and the movies and downloads queries read the VIDEOS and DOWNLOAD keys.
TEST_F(StandardFoldersTest, UserFoldersFromUserDirsWithEnglishFallback) {
    write_user_dirs(
        "# written by xdg-user-dirs-update\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
        "XDG_VIDEOS_DIR=\"/data/Filme\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads here\"\n"
        "XDG_DESKTOP_DIR=\"$HOME\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    const std::string h = home.path();
    const struct {
        const char* name;
        folder_query query;
        std::string expected;
    } cases[] = {
        {"pictures", pictures_folder, h + "/Bilder"},
        {"movies is videos", movies_folder, "/data/Filme"},
        {"downloads is download", downloads_folder, h + "/Downloads here"},
        {"documents", documents_folder, h + "/Dokumente"},
        {"music falls back", music_folder, h + "/Music"},
        {"desktop disabled", desktop_folder, ""},
        {"applications", applications_folder, h + "/Applications"},
    };
    for (const auto& c : cases) {
        // out starts as "stale" to show that a disabled folder overwrites it with the empty string
        // instead of leaving it.
        std::string out = "stale";
        // The query returns true exactly when a folder is expected.
        EXPECT_EQ(c.query(out), !c.expected.empty()) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Without user-dirs.dirs, each query gives home plus an English name; movies maps to Videos and
// picture documents to Pictures.
TEST_F(StandardFoldersTest, MissingUserDirsFileGivesEnglishNames) {
    const std::string h = home.path();
    const struct {
        folder_query query;
        std::string expected;
    } cases[] = {
        {pictures_folder, h + "/Pictures"},
        {documents_folder, h + "/Documents"},
        {movies_folder, h + "/Videos"},
        {music_folder, h + "/Music"},
        {desktop_folder, h + "/Desktop"},
        {downloads_folder, h + "/Downloads"},
        {picture_documents_folder, h + "/Pictures"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(c.query(out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(StandardFoldersTest, UserDirsFileFollowsXdgConfigHome) {
    // This file under home/.config must be ignored once XDG_CONFIG_HOME names another folder.
    write_user_dirs("XDG_PICTURES_DIR=\"$HOME/Ignored\"\n");
    home.file("conf/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Used\"\n");
    env.set("XDG_CONFIG_HOME", home / "conf");
    std::string out;
    EXPECT_TRUE(pictures_folder(out));
    EXPECT_EQ(out, home / "Used");
}

// The defaults are home/.config and home/.local/share, with Trash inside the data folder. A value
// that is set loses its trailing slash.
TEST_F(StandardFoldersTest, XdgHomesWithDefaults) {
    const std::string h = home.path();
    std::string out;
    EXPECT_TRUE(preferences_folder(out));
    EXPECT_EQ(out, h + "/.config");
    EXPECT_TRUE(application_support_folder(out));
    EXPECT_EQ(out, h + "/.local/share");
    EXPECT_TRUE(trash_folder(out));
    EXPECT_EQ(out, h + "/.local/share/Trash");

    env.set("XDG_CONFIG_HOME", "/x/config/");
    env.set("XDG_DATA_HOME", "/x/data");
    EXPECT_TRUE(preferences_folder(out));
    EXPECT_EQ(out, "/x/config");
    EXPECT_TRUE(application_support_folder(out));
    EXPECT_EQ(out, "/x/data");

    // A relative value is not a valid XDG folder and is ignored.
    env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_TRUE(preferences_folder(out));
    EXPECT_EQ(out, h + "/.config");
}

// The default cache folder, home/.cache, is made when it is missing.
TEST_F(StandardFoldersTest, CachesFolderIsCreatedWhenMissing) {
    std::string out;
    EXPECT_TRUE(caches_folder(out));
    EXPECT_EQ(out, home / ".cache");
    EXPECT_TRUE(std::filesystem::is_directory(out));

    // Intermediate folders are not made; the failure is ignored.
    env.set("XDG_CACHE_HOME", home / "missing/cache");
    // The query still returns true and the path, even though the folder could not be made.
    EXPECT_TRUE(caches_folder(out));
    EXPECT_EQ(out, home / "missing/cache");
    EXPECT_FALSE(std::filesystem::exists(out));

    // Something already there is left alone.
    std::string file = home.file("file-cache");
    env.set("XDG_CACHE_HOME", file);
    EXPECT_TRUE(caches_folder(out));
    // The regular file is not replaced by a folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(StandardFoldersTest, HomeFallsBackToPasswordDatabase) {
    env.unset("HOME");
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // The expected home comes from the current user's password entry, with trailing slashes
    // trimmed but a lone "/" kept.
    std::string expected = entry->pw_dir;
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(platform::home_folder(), expected);
}

TEST(OtherFolders, RootAndTemporary) {
    test::scoped_env env;
    std::string out;
    EXPECT_TRUE(root_folder(out));
    EXPECT_EQ(out, "/");
    // TMPDIR is returned without its trailing slash; when it is unset the answer is /tmp.
    env.set("TMPDIR", "/var/tmp/x/");
    EXPECT_TRUE(temporary_folder(out));
    EXPECT_EQ(out, "/var/tmp/x");
    env.unset("TMPDIR");
    EXPECT_TRUE(temporary_folder(out));
    EXPECT_EQ(out, "/tmp");
}

TEST(ApplicationFolders, ApplicationFolderHoldsTheExecutable) {
    std::string out;
    ASSERT_TRUE(application_folder(out));
    EXPECT_TRUE(std::filesystem::is_directory(out));
    // /proc/self/exe links to this test binary. equivalent compares the actual folders, so two
    // spellings of the same path still match.
    EXPECT_TRUE(std::filesystem::equivalent(
        out, std::filesystem::read_symlink("/proc/self/exe").parent_path()));
}

TEST(ApplicationFolders, ResourcesBesideTheExecutable) {
    test::temp_folder dir;
    std::string out = "unchanged";
    // With no bin/resources folder the lookup fails and leaves out untouched; an empty path fails
    // the same way.
    EXPECT_FALSE(resources_folder_beside(dir / "bin/server", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(resources_folder_beside("", out));
    EXPECT_EQ(out, "unchanged");

    // Once bin/resources exists, the lookup for bin/server finds it in the executable's own
    // folder.
    std::string resources = dir.folder("bin/resources");
    EXPECT_TRUE(resources_folder_beside(dir / "bin/server", out));
    EXPECT_EQ(out, resources);
}

TEST(ApplicationFolders, ResourcesFolderCanBeSet) {
    // A set folder takes priority; setting the empty string clears it so later tests see the
    // default again.
    set_resources_folder("/opt/kv/resources");
    std::string out;
    EXPECT_TRUE(resources_folder_path(out));
    EXPECT_EQ(out, "/opt/kv/resources");
    set_resources_folder("");

    // Without a setting the answer is the folder beside this executable, when there is one.
    std::string beside;
    // The expected result is computed by the same lookup for the running binary, since the test
    // cannot know whether a resources folder lies beside it.
    bool has_beside =
        resources_folder_beside(std::filesystem::read_symlink("/proc/self/exe"), beside);
    out = "unchanged";
    EXPECT_EQ(resources_folder_path(out), has_beside);
    EXPECT_EQ(out, has_beside ? beside : "unchanged");
}

}  // namespace
}  // namespace osb
