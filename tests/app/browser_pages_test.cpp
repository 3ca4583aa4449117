// The shell's web pages (help, product) in a temporary desktop: in a desktop session they open
// in the default browser through open_url; without one, or when nothing opens the location,
// the address goes to the log.
#include "app/platform/browser_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/log_recorder.h"
#include "tests/foundation/fake_desktop.h"

namespace osb {
namespace {

constexpr const char* help_page = "http://maker.example/help?lang=en";
constexpr const char* logged = "Open this page in a browser: ";

TEST(BrowserPages, InAFreshProcess) {
    const char* home = test::fake_desktop_home();
    if (home == nullptr) GTEST_SKIP() << "started by the other BrowserPages tests";
    test::opened_arguments args(home);
    recording_log log;
    platform::browser_pages pages;
    pages.open(help_page);
    if (std::getenv("DISPLAY") != nullptr) {
        EXPECT_EQ(args.next(), help_page);
        EXPECT_FALSE(log.contains(logged));
        // Nothing opens this one: its address is logged instead.
        pages.open("kvunhandled://maker.example/help");
        EXPECT_TRUE(log.contains(std::string(logged) + "kvunhandled://maker.example/help"));
    } else {
        EXPECT_TRUE(log.contains(std::string(logged) + help_page));
    }
    EXPECT_EQ(args.unread(), "");
}

TEST(BrowserPages, HelpPageOpensInTheDefaultBrowserOfADesktopSession) {
    test::fake_desktop desktop({"x-scheme-handler/http", "x-scheme-handler/https"});
    ASSERT_TRUE(desktop.ready());
    EXPECT_EQ(desktop.run("BrowserPages.InAFreshProcess", ":kv-test"), 0);
}

TEST(BrowserPages, WithoutADesktopSessionTheAddressIsLogged) {
    test::fake_desktop desktop({"x-scheme-handler/http", "x-scheme-handler/https"});
    ASSERT_TRUE(desktop.ready());
    EXPECT_EQ(desktop.run("BrowserPages.InAFreshProcess"), 0);
}

}  // namespace
}  // namespace osb
