// Tests of the Dropbox folder lookup under a home folder the test makes: one table of settings
// files (the Base64 made by coreutils' base64), then the process-wide lookup's path.
#include "foundation/dropbox_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "tests/common/command_output.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

// The Base64 form of a text, by coreutils.
std::string base64_of(const std::string& text) {
    test::temp_folder folder;
    const std::string in = folder.file("plain", text);
    return test::run_command("base64 -w0 " + test::shell_quoted(in));
}

// Each step writes the settings file (or removes it, for a missing file) and asks once.
struct step {
    std::optional<std::string> file;  // none: no settings file
    std::string folder;               // what the lookup gives
    bool logged = false;              // a warning says why nothing was found
};

struct dropbox_case {
    const char* label;
    std::vector<step> steps;
};

TEST(DropboxFolder, SettingsFiles) {
    const std::string me = base64_of("/Users/me/Dropbox");
    const std::string long_path = "/home/" + std::string(10000, 'd') + "/Dropbox";
    const std::string encoded_long = base64_of(long_path);
    ASSERT_EQ(me, "L1VzZXJzL21lL0Ryb3Bib3g=");
    ASSERT_GT(encoded_long.size(), 4095u);
    const std::vector<dropbox_case> cases = {
        {"with a final line feed", {{"dGVzdA==\n" + me + "\n", "/Users/me/Dropbox"}}},
        {"without a final line feed", {{"dGVzdA==\n" + me, "/Users/me/Dropbox"}}},
        {"one line only", {{me + "\n", "/Users/me/Dropbox"}}},
        {"an empty file", {{"", ""}}},
        {"an empty last line before the final line feed", {{me + "\n\n", ""}}},
        {"a space is not Base64; nothing is kept and a valid file is found after",
         {{"dGVzdA==\n" + me.substr(0, 8) + " " + me.substr(8) + "\n", "", true},
          {me + "\n", "/Users/me/Dropbox"}}},
        {"an invalid character in a last incomplete group",
         {{me + "L!\n", "", true}, {me + "L2\n", "/Users/me/Dropbox"}}},
        {"a line longer than 4,095 bytes is read whole", {{encoded_long + "\n", long_path}}},
        {"a missing file, then the file is made", {{std::nullopt, ""}, {me, "/Users/me/Dropbox"}}},
        {"the folder is kept once found",
         {{me, "/Users/me/Dropbox"}, {base64_of("/elsewhere"), "/Users/me/Dropbox"}}},
        {"zero bytes and padding add nothing", {{"AGEA", "a"}}},
        {"a last incomplete group is left out", {{me + "L2", "/Users/me/Dropbox"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::temp_folder home;
        dropbox_lookup lookup(home.path());
        EXPECT_EQ(lookup.host_db_path(), home.path() + "/.dropbox/host.db");
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const step& s = c.steps[i];
            if (s.file) home.file(".dropbox/host.db", *s.file);
            EXPECT_EQ(lookup.has_dropbox(), s.file.has_value());
            recording_log log(log_level::warning);
            EXPECT_EQ(lookup.folder(), s.folder);
            EXPECT_EQ(!log.text().empty(), s.logged) << log.text();
        }
    }
}

TEST(DropboxFolder, WhatIsNoSettingsFile) {
    test::temp_folder home;
    home.folder(".dropbox/host.db");  // a folder under the name
    dropbox_lookup in_folder(home.path());
    EXPECT_FALSE(in_folder.has_dropbox());
    EXPECT_EQ(in_folder.folder(), "");

    test::temp_folder fifo_home;
    fifo_home.folder(".dropbox");
    const std::string fifo = fifo_home / ".dropbox/host.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dropbox_lookup in_fifo(fifo_home.path());
    recording_log log(log_level::warning);
    EXPECT_EQ(in_fifo.folder(), "");  // no hang on a FIFO without a writer
    EXPECT_TRUE(log.contains("cannot be read"));

    dropbox_lookup homeless("");
    EXPECT_EQ(homeless.host_db_path(), "");
    EXPECT_FALSE(homeless.has_dropbox());
    EXPECT_EQ(homeless.folder(), "");
}

TEST(DropboxFolder, ProcessWideLookupUsesTheUsersHome) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(dropbox_host_db_path(), std::string(entry->pw_dir) + "/.dropbox/host.db");
    EXPECT_EQ(has_dropbox(), file_exists(dropbox_host_db_path()));
}

}  // namespace
}  // namespace osb
