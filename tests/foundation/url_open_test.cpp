// Opening locations and files in a temporary desktop: a test application, made the default for
// a test scheme and for plain text, writes each argument it is started with into a pipe.
#include "foundation/url_open.h"

#include <gtest/gtest.h>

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

TEST(OpenUrl, InAFreshProcess) {
    const char* home = test::fake_desktop_home();
    if (home == nullptr) GTEST_SKIP() << "started by OpenUrl.DefaultAndChosenApplications";
    run_openings(home);
}

TEST(OpenUrl, DefaultAndChosenApplications) {
    test::fake_desktop desktop({"x-scheme-handler/kvtest", "text/plain"});
    ASSERT_TRUE(desktop.ready());
    desktop.home().file("note.txt", "plain text\n");
    EXPECT_EQ(desktop.run("OpenUrl.InAFreshProcess"), 0);
}

}  // namespace
}  // namespace osb
