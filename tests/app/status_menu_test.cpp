// The status menu model with a hand-driven clock: its rows as the menu starts and after a
// refresh, the version row, and the activity icon's frames, delayed ends and reset.
#include "app/status_menu.h"

#include <gtest/gtest.h>

#include "tests/app/fakes.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;
// One third of a second, converted to the timer's own duration type so it can be passed straight
// to clock.advance.
constexpr auto third = std::chrono::duration_cast<timer_source::duration>(
    std::chrono::duration<double>(1.0 / 3.0));

// Every one of the 26 rows is checked: separator or not, title, enabled, checked and command.
// Information rows are disabled and have no command. The two reading and writing rows start
// checked. The idle icon image is "Status".
TEST(StatusMenu, StartsWithTheTwentySixRows) {
    fake_clock clock;
    status_menu menu(clock);
    struct row {
        std::size_t number;  // from 1, as the menu counts
        const char* title;   // nullptr: a separator
        bool enabled;
        bool checked;
        const char* command;
    } rows[] = {
        {1, "Waiting", false, false, ""},
        {2, nullptr, false, false, ""},
        {3, "Server Address: http://...:0", false, false, ""},
        {4, "...", false, false, ""},
        {5, nullptr, false, false, ""},
        {6, "Public IP Address: ...", false, false, ""},
        {7, "Public TCP Port: 0", false, false, ""},
        {8, nullptr, false, false, ""},
        {9, "Private IP Address: ...", false, false, ""},
        {10, "Private TCP Port: 0", false, false, ""},
        {11, nullptr, false, false, ""},
        {12, "Desired Public Port...", true, false, "public-port"},
        {13, "Private Port...", true, false, "private-port"},
        {14, nullptr, false, false, ""},
        {15, "Read Folder Thumbnail", true, true, "read-folder-thumbnail"},
        {16, "Support Writing", true, true, "support-writing"},
        {17, nullptr, false, false, ""},
        {18, "User Name & Password...", true, false, "login"},
        {19, nullptr, false, false, ""},
        {20, "Start Kestrelview Server on system startup", true, false, "start-at-login"},
        {21, nullptr, false, false, ""},
        {22, "Version:1.0.0 (1)", false, false, ""},
        {23, nullptr, false, false, ""},
        {24, "Online Help", true, false, "help-page"},
        {25, nullptr, false, false, ""},
        {26, "Quit", true, false, "quit"},
    };
    // The table must cover exactly status_menu::row_count rows.
    ASSERT_EQ(std::size(rows), status_menu::row_count);
    for (const auto& r : rows) {
        // The menu indexes from 0, and the table counts from 1.
        const menu_row& got = menu.at(r.number - 1);
        EXPECT_EQ(got.separator, r.title == nullptr) << r.number;
        if (r.title) {
            EXPECT_EQ(got.title, r.title) << r.number;
        }
        EXPECT_EQ(got.enabled, r.enabled) << r.number;
        EXPECT_EQ(got.checked, r.checked) << r.number;
        EXPECT_EQ(got.command, r.command) << r.number;
    }
    EXPECT_EQ(menu.icon().image(), "Status");
}

// update_texts takes the public address, the reachability text, the private address, the public
// port and the private port, in that order. The server address row joins the public address and
// public port. An available update adds a suffix to the version row, enables it and gives it the
// update command.
TEST(StatusMenu, RefreshAndVersionRowsRewriteTheirTitles) {
    fake_clock clock;
    status_menu menu(clock);
    menu.update_texts({"203.0.113.7", "Server accessible from the internet", "192.168.1.20",
                       9090, 8001});
    EXPECT_EQ(menu.at(status_menu::server_address).title, "Server Address: http://203.0.113.7:9090");
    EXPECT_EQ(menu.at(status_menu::reachability_row).title, "Server accessible from the internet");
    EXPECT_EQ(menu.at(status_menu::public_address_row).title, "Public IP Address: 203.0.113.7");
    EXPECT_EQ(menu.at(status_menu::public_port_row).title, "Public TCP Port: 9090");
    EXPECT_EQ(menu.at(status_menu::private_address_row).title, "Private IP Address: 192.168.1.20");
    EXPECT_EQ(menu.at(status_menu::private_port_row).title, "Private TCP Port: 8001");

    menu.set_update_available(true);
    EXPECT_EQ(menu.at(status_menu::version).title, "Version:1.0.0 (1) - Update available here...");
    EXPECT_TRUE(menu.at(status_menu::version).enabled);
    EXPECT_EQ(menu.at(status_menu::version).command, "update");
    // render shows a row's command after its title as "(ctl command)".
    EXPECT_NE(menu.render().find("Update available here...    (ctl update)"), std::string::npos);
    menu.set_update_available(false);
    EXPECT_EQ(menu.at(status_menu::version).title, "Version:1.0.0 (1)");
    EXPECT_FALSE(menu.at(status_menu::version).enabled);

    // Checked rows render as "[x]" and the start-at-login row as "[ ]". Rows without a check mark
    // are indented by two spaces only.
    std::string text = menu.render();
    EXPECT_NE(text.find("  [x] Support Writing    (ctl support-writing)\n"), std::string::npos);
    EXPECT_NE(text.find("  [ ] Start Kestrelview Server on system startup"), std::string::npos);
    EXPECT_NE(text.find("  Public TCP Port: 9090\n"), std::string::npos);
}

// Quit alone has the key "q". A notice replaces the first row's shown and rendered title without
// changing the title it stores, and an empty notice brings that title back.
TEST(StatusMenu, RowOneShowsTheNoticeInPlaceOfItsTitleAndQuitHasItsKey) {
    fake_clock clock;
    status_menu menu(clock);
    EXPECT_EQ(menu.at(status_menu::quit).key_equivalent, "q");
    // Quit is the last row, so this loop covers every other row.
    for (std::size_t row = 0; row < status_menu::quit; ++row)
        EXPECT_EQ(menu.at(row).key_equivalent, "") << row;
    menu.set_title(status_menu::server_status, "/thumbnail_image");
    menu.set_notice("Login needed: choose User Name & Password...");
    EXPECT_EQ(menu.shown_title(status_menu::server_status),
              "Login needed: choose User Name & Password...");
    EXPECT_EQ(menu.at(status_menu::server_status).title, "/thumbnail_image");
    EXPECT_EQ(menu.shown_title(status_menu::version), menu.at(status_menu::version).title);
    // rfind at position 0 checks that the notice is the first rendered line.
    EXPECT_EQ(menu.render().rfind("  Login needed: choose User Name & Password...\n", 0), 0u)
        << menu.render();
    menu.set_notice({});
    EXPECT_EQ(menu.shown_title(status_menu::server_status), "/thumbnail_image");
    EXPECT_EQ(menu.render().rfind("  /thumbnail_image\n", 0), 0u) << menu.render();
}

// startProgress shows "Status1" at once, and the frames then cycle through four images on
// third-second steps. Each finishProgress takes effect 1.5 s later: at 1499 ms the count is
// unchanged, and at 1500 ms it drops by one. At zero the animation stops, the idle image returns
// and no timers remain.
TEST(ActivityIcon, AnimatesWhileBusyAndStopsOneAndAHalfSecondsAfterTheLastEnd) {
    fake_clock clock;
    activity_icon icon(clock);
    icon.startProgress();
    EXPECT_EQ(icon.image(), "Status1");
    std::vector<std::string> frames;
    for (int i = 0; i < 6; ++i) {
        clock.advance(third);
        frames.push_back(icon.image());
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"Status1", "Status2", "Status3", "Status4",
                                                "Status1", "Status2"}));
    // Two overlapping requests: one timer throughout.
    icon.startProgress();
    EXPECT_EQ(icon.busy(), 2u);
    icon.finishProgress();
    clock.advance(1499ms);
    EXPECT_EQ(icon.busy(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(icon.busy(), 1u);
    EXPECT_TRUE(icon.animating());
    // The one pending timer left is the animation's; the delayed end has already fired.
    EXPECT_EQ(clock.pending(), 1u);
    icon.finishProgress();
    clock.advance(1500ms);
    EXPECT_EQ(icon.busy(), 0u);
    EXPECT_FALSE(icon.animating());
    EXPECT_EQ(icon.image(), "Status");
    EXPECT_EQ(clock.pending(), 0u);
}

// An end with no begin does not drive the count below 0. A reset while busy makes the icon idle at
// once, and the end still pending changes nothing later. A new request then animates from the
// first frame again.
TEST(ActivityIcon, StrayEndsAndResetsLeaveItIdle) {
    fake_clock clock;
    activity_icon icon(clock);
    // An end without a begin (a refused request) counts nothing.
    icon.finishProgress();
    clock.advance(2s);
    EXPECT_EQ(icon.busy(), 0u);
    EXPECT_EQ(icon.image(), "Status");
    // A reset (a server start) while busy: idle at once; the pending end finds nothing.
    icon.startProgress();
    icon.startProgress();
    icon.finishProgress();
    icon.reset();
    EXPECT_EQ(icon.busy(), 0u);
    EXPECT_FALSE(icon.animating());
    EXPECT_EQ(icon.image(), "Status");
    clock.advance(2s);
    EXPECT_EQ(icon.busy(), 0u);
    EXPECT_EQ(clock.pending(), 0u);
    // A request after that animates normally.
    icon.startProgress();
    clock.advance(third);
    EXPECT_EQ(icon.image(), "Status1");
    clock.advance(third);
    EXPECT_EQ(icon.image(), "Status2");
    icon.finishProgress();
    clock.advance(1500ms);
    EXPECT_EQ(icon.image(), "Status");
}

// start(0) and finish(0) change nothing and schedule nothing. finish(3) schedules one delayed end
// for all three, hence two pending timers. 5 − 3 gives busy 2 after 1.5 s, and a later finish(4)
// stops at 0 rather than going below.
TEST(ActivityIcon, CountsHandedOverTogetherCountDownTogetherOnOneTimer) {
    fake_clock clock;
    activity_icon icon(clock);
    icon.startProgress(0);
    icon.finishProgress(0);
    EXPECT_EQ(icon.busy(), 0u);
    EXPECT_FALSE(icon.animating());
    EXPECT_EQ(clock.pending(), 0u);
    icon.startProgress(5);
    EXPECT_EQ(icon.busy(), 5u);
    EXPECT_EQ(icon.image(), "Status1");
    icon.finishProgress(3);
    EXPECT_EQ(clock.pending(), 2u);  // the animation and the three ends
    clock.advance(1499ms);
    EXPECT_EQ(icon.busy(), 5u);
    clock.advance(1ms);
    EXPECT_EQ(icon.busy(), 2u);
    EXPECT_TRUE(icon.animating());
    // More ends than running requests (refused ones among them): the count stops at 0.
    icon.finishProgress(4);
    clock.advance(1500ms);
    EXPECT_EQ(icon.busy(), 0u);
    EXPECT_FALSE(icon.animating());
    EXPECT_EQ(icon.image(), "Status");
    EXPECT_EQ(clock.pending(), 0u);
    // A begin after that animates from the first frame.
    icon.startProgress(2);
    EXPECT_EQ(icon.image(), "Status1");
    EXPECT_TRUE(icon.animating());
}

// Destroying the icon takes its two pending timers, the animation and the delayed end, off the
// clock.
TEST(ActivityIcon, ItsTimersEndWithIt) {
    fake_clock clock;
    {
        activity_icon icon(clock);
        icon.startProgress();
        icon.finishProgress();
        EXPECT_EQ(clock.pending(), 2u);
    }
    EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
}  // namespace osb::test
