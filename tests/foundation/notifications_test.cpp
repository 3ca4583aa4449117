/*
 * Checks the global notification delegates. They start unblocked and empty. Disk appear and
 * disappear callbacks reach volume_mounted and volume_unmounted only when the disk has both a
 * device name and a non-empty volume name. A registered monitor drives them, and a blocked
 * delegate reaches no listener. listener subscribes its member function for its own lifetime, so
 * no row or test inherits listeners from an earlier one.
 */
#include "foundation/notifications.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using text_delegate = osb::delegate_p1<std::string>;

// Listens to one global text delegate for the time of a test.
struct listener {
    text_delegate* source;
    std::vector<std::string> heard;

    // add and remove each build a funct from the same object and member, so the destructor takes
    // off exactly what the constructor added.
    explicit listener(text_delegate& d) : source(&d) { d.add(funct()); }
    ~listener() { source->remove(funct()); }
    osb::delegate_funct_p1<listener, std::string> funct() { return {this, &listener::on}; }
    void on(const std::string& value) { heard.push_back(value); }
};

// A disk monitor that the test drives by hand.
struct fake_monitor : osb::platform::disk_monitor {
    callback appeared = nullptr;
    callback disappeared = nullptr;
    // Stores the callbacks so the test can call them by hand, as a platform monitor would when a
    // disk comes or goes.
    bool start(callback a, callback d) override {
        appeared = a;
        disappeared = d;
        return true;
    }
    void stop() override { appeared = disappeared = nullptr; }
};

TEST(Notifications, GlobalsStartUnblockedAndEmpty) {
    const osb::delegate* all[] = {
        &osb::path_list_notification_0, &osb::path_list_notification_1, &osb::volume_mounted,
        &osb::volume_unmounted,         &osb::path_notification_2,      &osb::path_notification_3,
        &osb::path_notification_4,      &osb::path_notification_5,
    };
    for (const auto* d : all) EXPECT_FALSE(d->blocked);
    EXPECT_FALSE(osb::shutdown_event.blocked);
    EXPECT_EQ(osb::shutdown_event.count(), 0);
    osb::path_list_notification_0.invoke({"/a"});  // nobody listens: nothing happens
}

TEST(Notifications, DiskCallbacksAnnounceNamedVolumes) {
    struct row {
        const char* what;
        std::string bsd_name;
        std::optional<std::string> volume_name;
        std::vector<std::string> mounted;
        std::vector<std::string> unmounted;
    } rows[] = {
        {"named volume", "sdb1", "Photos", {"Photos"}, {"Photos"}},
        {"recovery volume is only announced when detached",
         "sdb2",
         "Recovery HD",
         {},
         {"Recovery HD"}},
        {"no device name", "", "Photos", {}, {}},
        {"no volume name", "sdb1", std::nullopt, {}, {}},
        {"empty volume name", "sdb1", "", {}, {}},
    };
    // A recovery volume's appearance is never announced, only its disappearance. Rows with no
    // device name, or with a missing or empty volume name, reach neither delegate.
    for (const auto& r : rows) {
        listener mounted(osb::volume_mounted), unmounted(osb::volume_unmounted);
        const osb::platform::disk_description disk{r.bsd_name, r.volume_name};
        osb::disk_appeared(disk);
        osb::disk_disappeared(disk);
        EXPECT_EQ(mounted.heard, r.mounted) << r.what;
        EXPECT_EQ(unmounted.heard, r.unmounted) << r.what;
    }
}

TEST(Notifications, RegisteredMonitorDrivesTheVolumeDelegates) {
    fake_monitor monitor;
    ASSERT_TRUE(osb::register_disk_callbacks(monitor));
    listener mounted(osb::volume_mounted), unmounted(osb::volume_unmounted);
    monitor.appeared({"sdc1", "Card"});
    monitor.disappeared({"sdc1", "Card"});
    monitor.stop();
    EXPECT_EQ(mounted.heard, (std::vector<std::string>{"Card"}));
    EXPECT_EQ(unmounted.heard, (std::vector<std::string>{"Card"}));
}

TEST(Notifications, BlockedPathDelegateReachesNoListener) {
    listener three(osb::path_notification_3);
    // The delegate is global, so blocked must be cleared again here or later tests would hear
    // nothing from it.
    osb::path_notification_3.blocked = true;
    osb::path_notification_3.invoke("/photos/a.jpg");
    osb::path_notification_3.blocked = false;
    osb::path_notification_3.invoke("/photos/b.jpg");
    EXPECT_EQ(three.heard, (std::vector<std::string>{"/photos/b.jpg"}));
}

}  // namespace
