// The address texts, the update check and start at login: the local address choice, the
// check page's address, the public address and reachability with a fake fetcher, the version
// comparison, and the autostart entry in a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/addresses.h"
#include "app/platform/autostart_entry.h"
#include "app/update_check.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fakes.h"

namespace osb::test {
namespace {

TEST(Addresses, TheLocalAddressIsTheFirstIPv4BeyondLoopback) {
    struct row {
        std::vector<std::string> addresses;
        const char* local;
    } rows[] = {
        {{}, "error"},
        {{"127.0.0.1", "::1", "fe80::1"}, "IPv4 address not available"},
        {{"127.0.0.1", "fe80::1", "192.168.1.20", "10.0.0.2"}, "192.168.1.20"},
        {{"127.1.2.3", "10.0.0.2"}, "10.0.0.2"},
    };
    for (const auto& r : rows) EXPECT_EQ(choose_local_address(r.addresses), r.local);
    // Reads the real host's interfaces, so only that some exist is checked.
    EXPECT_FALSE(host_addresses().empty());
}

TEST(Addresses, TheCheckPageGivesOnlyAnIPv4Address) {
    struct row {
        const char* page;
        const char* address;
    } rows[] = {
        {"<html><body>Current IP Address: 203.0.113.7</body></html>", "203.0.113.7"},
        {"Address: 198.51.100.2", "198.51.100.2"},
        {"Address:  198.51.100.2\n</p>", "198.51.100.2"},
        {"<html>no marker</html>", "..."},
        {"Address: <b>1.2.3.4</b>", "..."},
        {"Address: 2001:db8::1<", "..."},
        {"Address: 1.2.3.4; rm -rf /<", "..."},
        {"Address: 999.1.1.1<", "..."},
        {"", "..."},
    };
    // Every page the parser does not accept, whether the address sits in markup, is IPv6, is
    // followed by shell text or has an octet above 255, gives the "..." placeholder, the same text
    // the finder answers when it has no address.
    for (const auto& r : rows) EXPECT_EQ(address_from_check_page(r.page), r.address) << r.page;
    // No check host gives no URL; a host with a port is kept whole in front of the fixed CGI path.
    EXPECT_EQ(check_page_url(""), "");
    EXPECT_EQ(check_page_url("check.test:81"), "http://check.test:81/cgi-bin/check_ip.cgi");
    EXPECT_TRUE(is_private_ipv4("192.168.1.2"));
    EXPECT_TRUE(is_private_ipv4("172.31.0.1"));
    EXPECT_FALSE(is_private_ipv4("172.32.0.1"));
    EXPECT_FALSE(is_private_ipv4("203.0.113.7"));
}

TEST(Addresses, PublicAddressAndReachability) {
    // The fake answers only URLs given to set; asked() records every fetch, so its size counts how
    // often the network would have been used.
    fake_fetcher fetcher;
    fetcher.set("http://check.test/cgi-bin/check_ip.cgi", "Current IP Address: 198.51.100.4<");
    fetcher.set("http://198.51.100.4:8080", "<html>404 Not Found</html>");

    // A router's address is taken without a fetch.
    public_address_finder finder(fetcher, "check.test");
    EXPECT_EQ(finder.find("203.0.113.7"), "203.0.113.7");
    EXPECT_TRUE(fetcher.asked().empty());
    // None, or no IPv4 address: the check page.
    EXPECT_EQ(finder.find(""), "198.51.100.4");
    EXPECT_EQ(finder.find("0.0.0.0"), "198.51.100.4");
    EXPECT_EQ(fetcher.asked().size(), 2u);
    // No check host: nothing fetched.
    public_address_finder nowhere(fetcher, "");
    // Without a check host the finder answers the placeholder and asks nothing, so the count stays
    // at two.
    EXPECT_EQ(nowhere.find(""), "...");
    EXPECT_EQ(fetcher.asked().size(), 2u);
    // A failed fetch.
    public_address_finder broken(fetcher, "down.test");
    // Nothing was set for down.test, so the fake's fetch fails and the placeholder comes back.
    EXPECT_EQ(broken.find(""), "...");

    // The probe fetches the address on the port; any answer, even a 404 page, counts as reachable,
    // while port 8081 was never set and so fails.
    EXPECT_EQ(reachability(fetcher, "198.51.100.4", 8080), "Server accessible from the internet");
    EXPECT_EQ(reachability(fetcher, "198.51.100.4", 8081),
              "Server not accessible from the internet");
    std::size_t before = fetcher.asked().size();
    EXPECT_EQ(reachability(fetcher, "...", 8080), "Server not accessible from the internet");
    EXPECT_EQ(fetcher.asked().size(), before);  // no probe without an address
}

// Each row compares the feed against the running version part by part, then the build: 1.10.0 is
// above 1.2.3 because 10 > 2, 2.0.0 beats 1.9.9 whatever the build, and a feed missing its version
// or build, or with a two-part version, never counts as newer. "3b" reads as 3 by its leading
// digits, so 1.3b.0 is newer.
TEST(UpdateCheck, ComparesVersionAndBuildAsNumbers) {
    struct row {
        const char* version;
        const char* build;
        const char* feed;
        bool newer;
    } rows[] = {
        {"1.2.3", "40", "<version>1.2.3</version><build>41</build>", true},
        {"1.2.3", "40", "<version>1.2.3</version><build>40</build>", false},
        {"1.2.3", "40", "<version>1.10.0</version><build>1</build>", true},
        {"2.0.0", "40", "<version>1.9.9</version><build>99</build>", false},
        {"1.2.3", "40", "<version>1.2</version><build>99</build>", false},
        {"1.2.3", "40", "<version>1.2.4</version>", false},
        {"1.2.3", "40", "<build>41</build>", false},
        {"1.2.3", "40", "<version>1.2.x4</version><build>50</build>", false},
        {"1.2.3", "40", "<version>1.3b.0</version><build>0</build>", true},
    };
    for (const auto& r : rows) {
        auto own = read_version(r.version, r.build);
        auto feed = read_feed(r.feed);
        ASSERT_TRUE(own);
        // A feed that read_feed rejects counts as not newer, the same as an older one.
        EXPECT_EQ(feed && *feed > *own, r.newer) << r.feed;
    }
    EXPECT_EQ(leading_number("12abc"), 12);
    EXPECT_EQ(leading_number("abc"), 0);
    EXPECT_EQ(leading_number("-3"), -3);
    // Only leading digits count, with a sign allowed; a number too large for an int is clamped to
    // 2147483647.
    EXPECT_EQ(leading_number("99999999999999"), 2147483647);
}

TEST(UpdateCheck, FetchesTheFeedFromTheMakersHost) {
    fake_fetcher fetcher;
    // An empty maker host fetches nothing; the next call asks an unset URL, so the fetch fails and
    // no update is reported.
    EXPECT_FALSE(has_update_available(fetcher, ""));
    EXPECT_TRUE(fetcher.asked().empty());
    EXPECT_FALSE(has_update_available(fetcher, "maker.test"));  // the fetch fails
    fetcher.set("http://maker.test/download/KestrelviewServerUpdate.xml",
                "<update><version>1.0.0</version><build>2</build></update>");
    // Build 2 of 1.0.0 counts as newer and build 1 does not, which pins where the running build
    // stands in this test.
    EXPECT_TRUE(has_update_available(fetcher, "maker.test"));
    fetcher.set("http://maker.test/download/KestrelviewServerUpdate.xml",
                "<update><version>1.0.0</version><build>1</build></update>");
    EXPECT_FALSE(has_update_available(fetcher, "maker.test"));
    EXPECT_EQ(product_page_url("maker.test"), "http://maker.test/kestrelview");
    EXPECT_EQ(help_page_url("maker.test"), "http://maker.test/help/kestrelview");
    EXPECT_EQ(help_page_url(""), "");
}

TEST(AutostartEntry, ItsPresenceIsTheCheckMark) {
    // The entry lives under a temporary home; the program path holds a space, so its Exec line
    // must be quoted.
    temp_home home;
    std::string folder = home.path() + "/config/autostart";
    const std::string program = "/opt/kestrel view/bin/kestrelview-server";
    platform::autostart_entry entry(folder, program);
    EXPECT_FALSE(entry.startAtLogin());
    EXPECT_TRUE(entry.setStartAtLogin(false));  // absent: nothing changes
    EXPECT_TRUE(entry.setStartAtLogin(true));
    EXPECT_TRUE(entry.startAtLogin());
    EXPECT_TRUE(entry.setStartAtLogin(true));  // twice: one entry
    std::string text = read_file(entry.entry_path());
    EXPECT_NE(text.find("Exec=\"/opt/kestrel view/bin/kestrelview-server\""), std::string::npos)
        << text;
    EXPECT_TRUE(entry.setStartAtLogin(false));
    EXPECT_FALSE(entry.startAtLogin());
    EXPECT_FALSE(std::filesystem::exists(entry.entry_path()));

    // Entries written by others: hidden, switched off, or for another program do not count.
    struct row {
        const char* text;
        bool counts;
    } rows[] = {
        {"[Desktop Entry]\nType=Application\nExec=\"/opt/kestrel view/bin/kestrelview-server\"\n",
         true},
        {"[Desktop Entry]\nExec=\"/opt/kestrel view/bin/kestrelview-server\"\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=\"/opt/kestrel view/bin/kestrelview-server\"\n"
         "X-GNOME-Autostart-enabled=false\n",
         false},
        {"[Desktop Entry]\nExec=/usr/bin/other\n", false},
        {"not a desktop entry", false},
    };
    // Each row overwrites the same entry file; only a visible, enabled entry for this program
    // counts.
    for (const auto& r : rows) {
        write_file(entry.entry_path(), r.text);
        EXPECT_EQ(entry.startAtLogin(), r.counts) << r.text;
    }
    // Switching on replaces an entry that does not count.
    ASSERT_TRUE(entry.setStartAtLogin(true));
    EXPECT_TRUE(entry.startAtLogin());
}

TEST(AutostartEntry, ExecQuotingRoundTrips) {
    // Paths with spaces, quotes, a dollar sign, backquotes, a backslash and percent signs must
    // each read back unchanged from their quoted form, also when an argument follows.
    for (const std::string program :
         {"/usr/bin/kestrelview-server", "/home/a b/k", "/x/\"q\"/$HOME/`c`\\d", "/opt/100%f/k",
          "/a b/%u%%"}) {
        std::string exec = platform::exec_quote(program);
        EXPECT_EQ(platform::exec_program(exec), program) << exec;
        EXPECT_EQ(platform::exec_program(exec + " --flag"), program) << exec;
    }
    // A path with nothing special stays unquoted.
    EXPECT_EQ(platform::exec_quote("/usr/bin/k"), "/usr/bin/k");
    // A percent sign is doubled wherever it stands, or a launcher reads a field code.
    EXPECT_EQ(platform::exec_quote("/opt/100%f/k"), "/opt/100%%f/k");
    EXPECT_EQ(platform::exec_quote("/a b/%u"), "\"/a b/%%u\"");
    // An unclosed quote gives no program at all.
    EXPECT_EQ(platform::exec_program("\"/open/quote"), "");
}

}  // namespace
}  // namespace osb::test
