/*
 * Picks the program and icon paths to use, preferring the installed copies named by build-time
 * constants and falling back to the source tree or the running program.
 */
#include "app/platform/installed_program.h"

#include <unistd.h>

#include "foundation/log.h"

namespace osb::platform {

std::string installed_program_path() {
    return KV_INSTALLED_PROGRAM;
}

std::string icons_folder() {
    std::string installed = KV_INSTALLED_ICONS;
    if (::access((installed + "/Status.svg").c_str(), R_OK) == 0) return installed;
    return KV_SOURCE_ICONS;
}

std::string program_to_start(const std::string& installed, const std::string& running) {
    // An empty path, or one this process cannot execute, falls back to the running program.
    if (!installed.empty() && ::access(installed.c_str(), X_OK) == 0) return installed;
    if (running != installed) {
        osb::log(osb::log_level::warning, "app",
                 "Kestrelview Server is not installed at " + installed +
                     " (cmake --install); start at login runs " + running);
    }
    return running;
}

}  // namespace osb::platform
