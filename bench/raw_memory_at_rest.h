// The resident memory of the server program and its raw workers at rest, for raw_bench: the
// real program in a child process (server_child.h) asked six screen images of a 24-megapixel
// DNG, then left idle past the time its workers rest and its heap is given back (rest_wait); the
// resident sizes of the program and of each worker process it started then.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_child.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "server/protocol/access_token.h"

namespace bench::memory_at_rest {

constexpr double target_mib = 48;
// How long after its last answer the program is measured: its raw workers rest, and its heap is
// given back, 30 s after its last large work; twice that leaves room for their timers.
constexpr std::chrono::seconds rest_wait{60};

// VmRSS of a process in KiB; -1 when gone.
inline long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t name_end = text.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream fields(text.substr(name_end + 2));
        std::string state;
        long long ppid = 0;
        if (fields >> state >> ppid && ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
}

// The row: `dng` is copied into the program's home and asked six times at screen size.
inline void report(const std::string& program, const std::string& dng) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("kv-rest-" + std::to_string(::getpid()));
    {
        child::server_process server(program, home, "bench", "bench");
        if (server.port() == 0) {
            std::printf("\nmemory at rest: skipped, the server %s did not start\n",
                        program.c_str());
            return;
        }
        const std::string photo = (home / "Pictures" / "large.dng").string();
        std::error_code error;
        std::filesystem::copy_file(dng, photo, error);
        const std::string request = owner_places::data_request(
            osb::access_token("bench", "bench"), "fullscreen_image",
            "path=" + photo + "&26datasign=m");
        bool all = true;
        for (int i = 0; i < 6; ++i) {
            const sockets::exchange e = sockets::timed_exchange(server.port(), "127.0.0.1", request,
                                                                std::chrono::seconds(120));
            const std::string answer = owner_places::framed_answer(e.answer);
            all = all && e.whole && answer.size() > 1000 && answer.compare(0, 2, "\xFF\xD8") == 0;
        }
        std::this_thread::sleep_for(rest_wait);
        const long own = resident_kib(server.pid());
        long workers = 0;
        int count = 0;
        for (const pid_t child : children_of(server.pid())) {
            const long kib = resident_kib(child);
            if (kib < 0) continue;
            workers += kib;
            ++count;
        }
        std::printf(
            "\nmemory at rest %lld s after six screen images of the 24 MP DNG%s\n"
            "server %8.1f MiB, %d raw worker%s %8.1f MiB, together %8.1f MiB (target: at most "
            "%.0f MiB)\n",
            static_cast<long long>(rest_wait.count()), all ? "" : " (an answer failed)",
            own / 1024.0, count, count == 1 ? "" : "s", workers / 1024.0, (own + workers) / 1024.0,
            target_mib);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

}  // namespace bench::memory_at_rest
