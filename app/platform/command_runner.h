// Running a system command (systemctl) by its argument vector, never through a shell, behind
// an interface so tests record the command instead of running it.
#pragma once

#include <string>
#include <vector>

namespace osb::platform {

struct command_result {
    int status = -1;     // the exit status; -1 when it could not run or ended by a signal
    std::string output;  // standard output and standard error together
};

class command_runner {
  public:
    virtual ~command_runner() = default;
    // Runs argv[0] (found on PATH) with the arguments and waits for it.
    [[nodiscard]] virtual command_result run(const std::vector<std::string>& argv) = 0;
};

// Spawns the command with posix_spawnp, its standard input from /dev/null.
class spawn_runner : public command_runner {
  public:
    [[nodiscard]] command_result run(const std::vector<std::string>& argv) override;
};

}  // namespace osb::platform
