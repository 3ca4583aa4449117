// What a process uses now, read from /proc: threads, open descriptors and resident memory of
// this one (for generous bounds in tests of a server running in the test's own process), and
// the fields of any process's stat line (CPU ticks, page faults).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

// The fields of /proc/PID/stat after the process's name, so that field N of proc(5) is
// [N - 3] (the state is [0], the parent [1], minflt [7], utime and stime [11] and [12]);
// empty when the process is gone.
inline std::vector<std::string> proc_stat_fields(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos || name_end + 2 > text.size()) return fields;
    std::istringstream words(text.substr(name_end + 2));
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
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
