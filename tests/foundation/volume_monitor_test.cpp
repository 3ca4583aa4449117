// Tests of the volumes as GIO's volume monitor knows them, and of the disk monitor that feeds
// the volume delegates: the monitor's own thread; names and paths where no card is mounted; then,
// where the machine allows a loop mount, a card that is mounted, named, found by its path, ejected,
// and reported when it comes and goes, on the delivery loop's thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log_recorder.h"
#include "foundation/notifications.h"
#include "foundation/platform/gio_disk_monitor.h"
#include "foundation/platform/volume_monitor_thread.h"
#include "foundation/run_loop.h"
#include "foundation/volumes.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/mounted_card.h"

namespace osb {
namespace {

using platform::disk_description;

// A card name of this test run: no two runs side by side meet.
std::string card_name(const char* what) {
    return std::string("KV") + what + std::to_string(::getpid());
}

// What the disk callbacks or the volume delegates reported, with a wait for one report.
class reports {
  public:
    void add(const std::string& what) {
        {
            std::lock_guard lock(mutex_);
            heard_.push_back(what);
        }
        changed_.notify_all();
    }
    // Waits until `times` reports start with the words (bounded, so a lost one fails instead
    // of hanging).
    bool wait_for(const std::string& words, std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return count_locked(words) >= times; });
    }
    // The reports that start with the words.
    std::size_t count(const std::string& words) const {
        std::lock_guard lock(mutex_);
        return count_locked(words);
    }

  private:
    std::size_t count_locked(const std::string& words) const {
        return static_cast<std::size_t>(
            std::count_if(heard_.begin(), heard_.end(),
                          [&](const std::string& h) { return h.starts_with(words); }));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> heard_;
};

// Listens to the two global volume delegates for the time of a test.
struct volume_listener {
    reports heard;
    run_loop* loop = nullptr;
    bool off_loop = false;  // a report arrived on another thread than the loop's

    explicit volume_listener(run_loop& l) : loop(&l) {
        volume_mounted.add(
            delegate_funct_p1<volume_listener, std::string>{this, &volume_listener::mounted});
        volume_unmounted.add(
            delegate_funct_p1<volume_listener, std::string>{this, &volume_listener::unmounted});
    }
    ~volume_listener() {
        volume_mounted.remove(
            delegate_funct_p1<volume_listener, std::string>{this, &volume_listener::mounted});
        volume_unmounted.remove(
            delegate_funct_p1<volume_listener, std::string>{this, &volume_listener::unmounted});
    }
    void mounted(const std::string& name) {
        if (!loop->is_current()) off_loop = true;
        heard.add("mounted " + name + "\n");
    }
    void unmounted(const std::string& name) {
        if (!loop->is_current()) off_loop = true;
        heard.add("unmounted " + name + "\n");
    }
};

// Disk callbacks of their own for the monitor tests (plain functions, as the monitor takes).
template <int N>
struct callback_set {
    static reports& heard() {
        static reports r;
        return r;
    }
    static void appeared(const disk_description& disk) {
        heard().add("appeared " + disk.volume_name.value_or("?") + " " + disk.bsd_name);
    }
    static void disappeared(const disk_description& disk) {
        heard().add("disappeared " + disk.volume_name.value_or("?") + " " + disk.bsd_name);
    }
};

TEST(VolumeMonitorThread, RunsWorkOnItsThreadAndNestedWorkAtOnce) {
    auto& thread = platform::volume_monitor_thread::instance();
    std::thread::id outer;
    std::thread::id inner;
    GVolumeMonitor* seen = nullptr;
    ASSERT_TRUE(thread.run([&](GVolumeMonitor* monitor) {
        outer = std::this_thread::get_id();
        seen = monitor;
        EXPECT_TRUE(thread.run([&](GVolumeMonitor* again) {
            inner = std::this_thread::get_id();
            EXPECT_EQ(again, monitor);
        }));
    }));
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(outer, std::this_thread::get_id());
    EXPECT_EQ(inner, outer);

    // Callers on several threads at once each get their work run there, one at a time.
    std::atomic<int> ran{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            for (int j = 0; j < 25; ++j) {
                EXPECT_TRUE(thread.run([&](GVolumeMonitor*) {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    if (std::this_thread::get_id() != outer) overlapped = true;
                    inside.fetch_sub(1);
                    ++ran;
                }));
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(ran, 200);
    EXPECT_FALSE(overlapped);
}

TEST(Volumes, NamesAndPathsWithoutACard) {
    test::temp_folder folder;
    const std::string photo = folder.file("a.jpg");
    // The temporary folder and the root lie on system mounts, which the monitor does not show.
    for (const std::string& path :
         {folder / "missing.jpg", std::string(), std::string("a\0b", 3), photo, std::string("/")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(volume_name(path), "");
    }
    const std::string unknown = card_name("None");
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"/media/Card", "/media/Card"},  // already a path
        {"/", "/"},
        {"", ""},
        {unknown, ""},
        {"Card/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volume_path(c.name), c.path);
    }
    EXPECT_FALSE(eject_volume(""));
    EXPECT_FALSE(eject_volume(unknown));
}

TEST(Volumes, ACardIsNamedFoundAndEjected) {
    run_loop loop;
    ASSERT_TRUE(loop.start());
    volume_listener listener(loop);
    platform::gio_disk_monitor monitor(loop);
    ASSERT_TRUE(register_disk_callbacks(monitor));

    test::mounted_card card(card_name("Card"));
    if (!card.reason().empty()) GTEST_SKIP() << card.reason();
    const std::string& name = card.name();
    ASSERT_TRUE(listener.heard.wait_for("mounted " + name + "\n"));

    std::ofstream(card.mount_point() + "/IMG_0001.JPG") << "x";
    std::filesystem::create_directories(card.mount_point() + "/DCIM/100CANON");
    // A link counts where it lies, not where it points.
    test::temp_folder elsewhere;
    const std::string outside = elsewhere.file("outside.jpg");
    ASSERT_EQ(::symlink(outside.c_str(), (card.mount_point() + "/to-outside.jpg").c_str()), 0);
    const std::string to_card = elsewhere / "to-card.jpg";
    ASSERT_EQ(::symlink((card.mount_point() + "/IMG_0001.JPG").c_str(), to_card.c_str()), 0);
    ASSERT_EQ(::symlink(card.mount_point().c_str(), (elsewhere / "card").c_str()), 0);
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {card.mount_point(), name},
        {card.mount_point() + "/", name},
        {card.mount_point() + "/IMG_0001.JPG", name},
        {card.mount_point() + "/DCIM/100CANON", name},
        {card.mount_point() + "/DCIM/../IMG_0001.JPG", name},
        {card.mount_point() + "/missing.jpg", ""},
        {card.mount_point() + "/to-outside.jpg", name},
        {to_card, ""},
        {elsewhere / "card/DCIM", name},  // through a linked folder on the way
        {"/media", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(volume_name(c.path), c.name);
    }
    EXPECT_EQ(volume_path(name), card.mount_point());

    {
        // A file open on the card keeps it busy: the eject fails, says why, and the card stays.
        const int busy = ::open((card.mount_point() + "/IMG_0001.JPG").c_str(), O_RDONLY);
        ASSERT_GE(busy, 0);
        recording_log log;
        EXPECT_FALSE(eject_volume(name));
        ::close(busy);
        EXPECT_TRUE(log.contains("Could not eject the volume " + name)) << log.text();
        EXPECT_TRUE(test::is_mount_point(card.mount_point()));
    }
    EXPECT_TRUE(eject_volume(name));
    EXPECT_FALSE(test::is_mount_point(card.mount_point()));
    ASSERT_TRUE(listener.heard.wait_for("unmounted " + name + "\n"));
    EXPECT_EQ(listener.heard.count("mounted " + name + "\n"), 1u);
    EXPECT_EQ(listener.heard.count("unmounted " + name + "\n"), 1u);
    EXPECT_FALSE(listener.off_loop);

    // Gone: no volume of that name is left to eject.
    EXPECT_FALSE(eject_volume(name));
    EXPECT_EQ(volume_path(name), "");
    monitor.stop();
}

TEST(DiskMonitor, ReportsCardsThatComeAndGo) {
    using first = callback_set<1>;
    using second = callback_set<2>;
    run_loop loop;
    ASSERT_TRUE(loop.start());

    // A card already there when the monitor starts is reported only when it goes.
    test::mounted_card early(card_name("Early"));
    if (!early.reason().empty()) GTEST_SKIP() << early.reason();
    platform::gio_disk_monitor monitor(loop);
    ASSERT_TRUE(monitor.start(first::appeared, first::disappeared));
    {
        recording_log log;
        EXPECT_FALSE(monitor.start(first::appeared, first::disappeared));
        EXPECT_TRUE(log.contains("runs already")) << log.text();
    }
    ASSERT_TRUE(early.unmount());
    // The device is a loop device: its kernel name starts with "loop".
    ASSERT_TRUE(first::heard().wait_for("disappeared " + early.name() + " loop"));
    EXPECT_EQ(first::heard().count("appeared " + early.name()), 0u);

    // A card mounted while the monitor runs comes and goes.
    test::mounted_card late(card_name("Late"), false);
    ASSERT_TRUE(late.reason().empty()) << late.reason();
    ASSERT_TRUE(late.mount()) << late.reason();
    ASSERT_TRUE(first::heard().wait_for("appeared " + late.name() + " loop"));
    ASSERT_TRUE(late.unmount());
    ASSERT_TRUE(first::heard().wait_for("disappeared " + late.name() + " loop"));

    // Stopped, it reports nothing: a second monitor sees the next card, the first does not.
    monitor.stop();
    platform::gio_disk_monitor other(loop);
    ASSERT_TRUE(other.start(second::appeared, second::disappeared));
    ASSERT_TRUE(late.mount()) << late.reason();
    ASSERT_TRUE(second::heard().wait_for("appeared " + late.name() + " loop"));
    ASSERT_TRUE(loop.post_and_wait([] {}));  // every report handed to the loop has run
    EXPECT_EQ(first::heard().count("appeared " + late.name()), 1u);

    // Started again, it reports again.
    ASSERT_TRUE(monitor.start(first::appeared, first::disappeared));
    ASSERT_TRUE(late.unmount());
    // The first monitor heard this card go once before: this is its second time.
    ASSERT_TRUE(first::heard().wait_for("disappeared " + late.name() + " loop", 2));
    ASSERT_TRUE(second::heard().wait_for("disappeared " + late.name() + " loop"));
    EXPECT_EQ(first::heard().count("disappeared " + late.name()), 2u);
}

}  // namespace
}  // namespace osb
