// The runtime folder and the single-copy lock: the folder is found the same way whether the
// session's XDG_RUNTIME_DIR is set (a desktop session), unset (cron) or names another user's
// folder (su), so a second copy finds the first one's lock.
#include "app/platform/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/private_files.h"
#include "tests/app/app_fixture.h"

namespace osb::test {
namespace {

using platform::runtime_places;

TEST(RuntimeFolder, IsTheSameWithOrWithoutTheSessionsVariable) {
    temp_folder root;
    const uid_t me = ::geteuid();
    const std::string system_runtime = root.path() + "/run-user";
    const std::string session = system_runtime + "/" + std::to_string(me);
    const std::string cache = root.path() + "/cache";
    ASSERT_TRUE(make_private_folder(session));
    const std::string others = root.path() + "/someone-else";
    ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
    const bool can_give_away = me == 0 && ::chown(others.c_str(), 65534, 65534) == 0;

    struct row {
        const char* name;
        std::string xdg_runtime_dir;
        bool session_folder;
        std::string expected;
    } rows[] = {
        {"desktop session", session, true, session + "/kestrelview-server"},
        {"cron: the variable unset", "", true, session + "/kestrelview-server"},
        {"a relative variable", "run", true, session + "/kestrelview-server"},
        {"no session folder either", "", false, cache + "/kestrelview-server-runtime"},
        {"a variable naming a folder to be made", root.path() + "/new", false,
         root.path() + "/new/kestrelview-server"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        runtime_places places{r.xdg_runtime_dir,
                              r.session_folder ? system_runtime : root.path() + "/none", cache, me};
        EXPECT_EQ(platform::runtime_folder_path(places), r.expected);
    }
    if (can_give_away) {
        // su: the variable still names the caller's folder; it is not ours.
        runtime_places places{others, system_runtime, cache, me};
        EXPECT_EQ(platform::runtime_folder_path(places), session + "/kestrelview-server");
    }
    EXPECT_EQ(platform::runtime_folder_path(runtime_places{"", "", "", me}), "");
}

TEST(RuntimeFolder, ASecondLockOnTheFolderIsRefused) {
    temp_folder root;
    runtime_places desktop{root.path() + "/session", root.path() + "/none", root.path(), 0};
    desktop.user = ::geteuid();
    runtime_places cron = desktop;
    cron.xdg_runtime_dir.clear();
    cron.system_runtime = root.path();  // <root>/<uid> is the session folder
    const std::string session = root.path() + "/" + std::to_string(desktop.user);
    desktop.xdg_runtime_dir = session;
    ASSERT_TRUE(make_private_folder(platform::runtime_folder_path(desktop)));
    platform::instance_lock first(platform::runtime_folder_path(desktop) + "/lock");
    ASSERT_TRUE(first.held());
    ASSERT_EQ(platform::runtime_folder_path(cron), platform::runtime_folder_path(desktop));
    platform::instance_lock second(platform::runtime_folder_path(cron) + "/lock");
    EXPECT_FALSE(second.held());
    EXPECT_EQ(mode_of(platform::runtime_folder_path(cron)), 0700u);
}

}  // namespace
}  // namespace osb::test
