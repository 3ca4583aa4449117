// `cmake --install` of this build into a temporary prefix: the program, its status icons, the
// desktop entry and the systemd user unit, the last two naming the installed program. The
// unit is also read by systemd-analyze, an outside check of its syntax.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/command_runner.h"
#include "imaging/raw/raw_workers.h"
#include "tests/app/app_fixture.h"

namespace osb::test {
namespace {

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Install, PutsTheProgramEntryAndUserUnitUnderThePrefix) {
    temp_folder root;
    const std::string prefix = root.path() + "/prefix";
    platform::spawn_runner runner;
    platform::command_result installed =
        runner.run({KV_CMAKE_COMMAND, "--install", KV_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(installed.status, 0) << installed.output;

    const std::string program = prefix + "/bin/kestrelview-server";
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << installed.output;
    // The program runs the raw worker installed beside it, whatever the prefix.
    const std::string worker = pix::raw_worker_beside(program);
    EXPECT_EQ(worker.rfind(prefix + "/", 0), 0u) << worker;
    EXPECT_EQ(::access(worker.c_str(), X_OK), 0) << worker;
    for (const char* icon :
         {"Status", "StatusHighlighted", "Status1", "Status2", "Status3", "Status4"}) {
        std::string path = prefix + "/share/kestrelview-server/icons/" + icon + ".svg";
        EXPECT_NE(read_file(path).find("<svg"), std::string::npos) << path;
    }

    const std::string entry = read_file(prefix + "/share/applications/kestrelview-server.desktop");
    for (std::string line : {std::string("[Desktop Entry]"), std::string("Type=Application"),
                             std::string("Name=Kestrelview Server"), "Exec=\"" + program + "\"",
                             "Icon=" + prefix + "/share/kestrelview-server/icons/Status.svg"}) {
        EXPECT_TRUE(has_line(entry, line)) << line << "\n" << entry;
    }

    const std::string unit_path = prefix + "/lib/systemd/user/kestrelview-server.service";
    const std::string unit = read_file(unit_path);
    for (std::string line : {"ExecStart=\"" + program + "\"", std::string("Restart=on-failure"),
                             std::string("WantedBy=default.target")}) {
        EXPECT_TRUE(has_line(unit, line)) << line << "\n" << unit;
    }
    EXPECT_EQ(unit.find("/build"), std::string::npos) << unit;

    if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
        // The system manager's reading (the user manager needs a session to start); a line
        // naming the file is a complaint about it.
        platform::command_result verified = runner.run({"systemd-analyze", "verify", unit_path});
        EXPECT_EQ(verified.output.find("kestrelview-server.service:"), std::string::npos)
            << verified.output;
    }
}

}  // namespace
}  // namespace osb::test
