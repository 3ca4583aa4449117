// Opening locations and files in a temporary desktop: a test application, made the default for
// a test scheme and for plain text, writes each argument it is started with into a pipe.
#include "foundation/url_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/fake_desktop.h"

namespace osb {
namespace {

// Runs in the fresh process; failures end it with a non-zero status.
void run_openings(const std::string& home) {
    test::opened_arguments args(home);
    const std::string opener = home + "/opener.sh";
    const std::string entry = home + "/data/applications/kvtest-opener.desktop";
    const std::string note = home + "/note.txt";

    EXPECT_TRUE(open_url("kvtest://host/a?b=1"));
    EXPECT_EQ(args.next(), "kvtest://host/a?b=1");

    // A plain path opens as the file there; GIO hands a local file to the entry's %u as its path.
    EXPECT_TRUE(open_url(note));
    EXPECT_EQ(args.next(), note);

    EXPECT_TRUE(open_url("file://" + note));
    EXPECT_EQ(args.next(), note);

    EXPECT_FALSE(open_url("kvunhandled://host/a"));
    EXPECT_FALSE(open_url(""));
    for (const char* unparsable : {"kvtest://[::1/x", "kvtest://h:99999999/x", "://h/x"})
        EXPECT_FALSE(open_url(unparsable)) << unparsable;
    EXPECT_FALSE(open_with_application("", ""));

    EXPECT_TRUE(open_with_application(entry, "kvtest://entry"));
    EXPECT_EQ(args.next(), "kvtest://entry");

    // An executable gets the target as one argument, spaces and quotes untouched.
    EXPECT_TRUE(open_with_application(opener, "/p/a b'c\".jpg"));
    EXPECT_EQ(args.next(), "/p/a b'c\".jpg");

    EXPECT_FALSE(open_with_application(home + "/missing.sh", "kvtest://x"));
    EXPECT_FALSE(open_with_application(home, "kvtest://x"));  // a folder is no application

    const std::vector<std::string> files = {note};
    EXPECT_TRUE(open_files_with_application(opener, files));
    EXPECT_EQ(args.next(), note);

    const std::vector<std::string> missing = {note, home + "/missing.txt"};
    EXPECT_FALSE(open_files_with_application(opener, missing));
    EXPECT_FALSE(open_files_with_application(home + "/missing.sh", files));
    EXPECT_EQ(args.unread(), "");
}

// A stand-in program that writes all its arguments on one line, each followed by "|".
std::string make_argument_printer(const std::string& home) {
    const std::string printer = home + "/print-arguments.sh";
    std::ofstream(printer) << "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\n"
                              "{ printf '%s|' \"$@\"; echo; } 1<>'" + home + "/opened'\n";
    ::chmod(printer.c_str(), 0700);
    return printer;
}

// Files named like options reach the program as paths it cannot take for options, and a text
// with a NUL (which the launch would cut) refuses the call.
void run_hostile_openings(const std::string& home) {
    test::opened_arguments args(home);
    const std::string printer = make_argument_printer(home);
    ASSERT_EQ(::chdir(home.c_str()), 0);
    for (const char* name : {"-n", "--help", "-"}) std::ofstream(home + "/" + name) << "x";

    // Relative names become absolute paths; an absolute one is passed as it is.
    const std::vector<std::string> files = {"-n", "--help", home + "/-"};
    EXPECT_TRUE(open_files_with_application(printer, files));
    EXPECT_EQ(args.next(), home + "/-n|" + home + "/--help|" + home + "/-|");
    for (const char* target : {"-n", "--help"}) {
        EXPECT_TRUE(open_with_application(printer, target)) << target;
        EXPECT_EQ(args.next(), home + "/" + target + "|") << target;
    }
    // A location is passed as it stands; one that starts like an option is no location, so
    // the program is started without it, as for any target that does not parse.
    EXPECT_TRUE(open_with_application(printer, "kvtest://h/-n"));
    EXPECT_EQ(args.next(), "kvtest://h/-n|");
    EXPECT_TRUE(open_with_application(printer, "-kvtest://h/x"));
    EXPECT_EQ(args.next(), "|");  // printf's format once, with no argument

    using namespace std::string_literals;
    const std::string with_nul = home + "/-n\0--help"s;
    EXPECT_FALSE(open_with_application(printer, with_nul));
    EXPECT_FALSE(open_with_application(printer, "kvtest://h/a\0b"s));
    EXPECT_FALSE(open_with_application(printer + "\0x"s, "kvtest://h/a"));
    EXPECT_FALSE(open_with_application("", "kvtest://h/a\0b"s));
    EXPECT_FALSE(open_url("kvtest://h/a\0b"s));
    EXPECT_FALSE(open_url(with_nul));
    const std::vector<std::string> nul_files = {home + "/-n", with_nul};
    EXPECT_FALSE(open_files_with_application(printer, nul_files));
    EXPECT_FALSE(open_files_with_application(printer + "\0x"s, files));
    EXPECT_EQ(args.unread(), "");
}

TEST(OpenUrl, InAFreshProcess) {
    const char* home = test::fake_desktop_home();
    if (home == nullptr) GTEST_SKIP() << "started by OpenUrl.DefaultAndChosenApplications";
    run_openings(home);
}

TEST(OpenUrl, HostileInAFreshProcess) {
    const char* home = test::fake_desktop_home();
    if (home == nullptr) GTEST_SKIP() << "started by OpenUrl.FilesNamedLikeOptionsAndNulTexts";
    run_hostile_openings(home);
}

TEST(OpenUrl, FilesNamedLikeOptionsAndNulTexts) {
    test::fake_desktop desktop({"x-scheme-handler/kvtest"});
    ASSERT_TRUE(desktop.ready());
    EXPECT_EQ(desktop.run("OpenUrl.HostileInAFreshProcess"), 0);
}

TEST(OpenUrl, DefaultAndChosenApplications) {
    test::fake_desktop desktop({"x-scheme-handler/kvtest", "text/plain"});
    ASSERT_TRUE(desktop.ready());
    desktop.home().file("note.txt", "plain text\n");
    EXPECT_EQ(desktop.run("OpenUrl.InAFreshProcess"), 0);
}

}  // namespace
}  // namespace osb
