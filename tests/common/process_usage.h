// What this process uses now, read from /proc: threads, open descriptors and resident memory.
// For generous bounds in tests of a server running in the test's own process.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace osb::test {

// The value of a "Name:  value" line of /proc/self/status, -1 when missing.
inline long proc_status_value(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

inline long thread_count() {
    return proc_status_value("Threads");
}

inline long resident_kib() {
    return proc_status_value("VmRSS");
}

inline long descriptor_count() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    long count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count - 1;  // the directory's own
}

}  // namespace osb::test
