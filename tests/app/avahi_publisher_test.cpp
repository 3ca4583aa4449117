// The Bonjour announcement through Avahi against a stand-in daemon on a private bus: published
// when the daemon starts after the server, and again whenever it comes back after going away.
#include "app/platform/avahi_publisher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/log_recorder.h"
#include "tests/app/fake_avahi.h"
#include "tests/foundation/folder_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the daemon has recorded `count` services.
bool published(const fake_avahi_daemon& daemon, std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
        if (daemon.services().size() >= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(AvahiPublisher, PublishesWhenTheDaemonStartsAndAgainWhenItComesBack) {
    private_bus bus;
    ASSERT_TRUE(bus.up());
    scoped_env env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    recording_log log;
    fake_avahi_daemon daemon(bus.address());

    platform::avahi_publisher publisher;
    // No daemon yet: the publisher waits for one rather than giving up.
    EXPECT_TRUE(publisher.publish(8123));
    EXPECT_TRUE(log.contains("Bonjour: no Avahi daemon answers")) << log.text();

    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(published(daemon, 1)) << log.text();
    auto first = daemon.services()[0];
    EXPECT_EQ(first.name, "kestrel");
    EXPECT_EQ(first.type, "_dm_svr._tcp");
    EXPECT_EQ(first.port, 8123);

    // The daemon restarts: the service is published again on the new one.
    daemon.stop();
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(published(daemon, 2)) << log.text();
    EXPECT_EQ(daemon.services()[1].port, 8123);
    EXPECT_TRUE(log.contains("Bonjour: the Avahi daemon went away")) << log.text();

    // Withdrawn, the service is not published when the daemon comes back; the next one is.
    publisher.withdraw();
    daemon.stop();
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(publisher.publish(8124));
    ASSERT_TRUE(published(daemon, 3)) << log.text();
    EXPECT_EQ(daemon.services()[2].port, 8124);
    EXPECT_EQ(daemon.services().size(), 3u);
}

}  // namespace
}  // namespace osb::test
