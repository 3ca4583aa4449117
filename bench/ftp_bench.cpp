// Speed of the FTP transfers on a loopback pyftpdlib server: files read whole through the FTP
// volume browser's read streams (through osb::ftp_stream itself while the browser makes none)
// and a folder of names listed through the browser, beside one `curl` invocation fetching the same
// files and listing the same folder (its login in a config file, not on its command line). They
// take turns at going first; the server is the same for all. curl runs twice: as it comes (passive
// mode, as the streams use), and in active mode (--ftp-port; its name list, a group of its own,
// stays passive). The transfers run with the size caps and speed floors of the transfer
// settings as they are by default.
//
// Then the memory a long listing takes: a loopback server (tests/desktop/hostile_servers.h)
// answers a name list of --list-names names, which the browser lists twice, keeping none of
// the names (get_folders: the listing's own cost) and keeping every one as a full path
// (get_files); the peak resident memory each adds is printed beside the listing's size, with
// the listing cap raised to hold it, and once with the default cap, which refuses it.
//
//   ftp_bench [--files N] [--mib N] [--names N] [--runs N] [--list-names N]
//       (default 200 files of 6 MiB, 10,000 names, 3 runs, 10,000,000 listed names; a release
//        build: cmake --build build/release --target ftp_bench)
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "desktop/ftp_stream.h"
#include "desktop/ftp_volume_browser.h"
#include "desktop/transfer_settings.h"
#include "desktop/web_request.h"
#include "tests/desktop/ftp_server.h"
#include "tests/desktop/hostile_servers.h"

namespace {

using namespace bench;

std::string file_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
    return name;
}

// Writes `bytes` of varied content.
bool write_file(const std::string& path, std::int64_t bytes, std::uint64_t seed) {
    std::vector<std::uint64_t> block(static_cast<std::size_t>(bytes / 8 + 1));
    std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
    for (auto& word : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        word = x;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

// CPU time of the calling thread (the one doing the transfers; not the test server's log reader).
double cpu_ms_now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Whether the FTP browser makes read streams; else the files are read through ftp_stream.
bool browser_streams(const osb::test::ftp_server& server) {
    osb::ftp_volume_browser browser;
    browser.set_server(server.server(), server.user(), server.password());
    return browser.open_read_stream(server.server() + "/photos/" + file_name(0)) != nullptr;
}

// Our side: every file through a read stream (opened, its size checked, closed), then the
// names listed through the browser; milliseconds, or -1 when something came back wrong.
double through_streams(const osb::test::ftp_server& server, int files, std::int64_t bytes,
                       int names, bool from_browser) {
    const auto start = clock_type::now();
    osb::ftp_volume_browser browser;
    browser.set_server(server.server(), server.user(), server.password());
    for (int i = 0; i < files; ++i) {
        const std::string path = server.server() + "/photos/" + file_name(i);
        std::unique_ptr<osb::stream> s;
        if (from_browser) {
            s = browser.open_read_stream(path);
        } else {
            auto own = std::make_unique<osb::ftp_stream>();
            if (own->open("ftp://" + path, server.user(), server.password(), osb::ftp_stream_read))
                s = std::move(own);
        }
        if (!s || !s->opened.value || s->size.value != bytes || !s->close()) return -1;
    }
    osb::string_list listed;
    if (!browser.get_files(server.server() + "/names", false, {".NEF"}, listed)) return -1;
    return static_cast<int>(listed.size()) == names ? milliseconds_since(start) : -1;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

struct listing_cost {
    bool ok = false;
    std::size_t kept = 0;  // names (or paths) the browser handed back
    double peak_mib = 0;   // resident memory the listing added at its peak
    double seconds = 0;
};

// Lists the folder through a new browser, keeping every name (get_files) or none (get_folders:
// the names hold a "."), and measures the peak of resident memory above what it was before.
listing_cost list_names(const std::string& server, bool keep_names) {
    // Memory freed earlier goes back first; writing 5 to clear_refs then starts the peak
    // (VmHWM) afresh at the present resident size.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    const auto start = clock_type::now();
    listing_cost cost;
    {
        osb::ftp_volume_browser browser;
        browser.set_server(server, "alice", "s3cret");
        osb::string_list listed;
        cost.ok = keep_names ? browser.get_files(server + "/names", false, {".NEF"}, listed)
                             : browser.get_folders(server + "/names", false, listed);
        cost.kept = listed.size();
        cost.peak_mib = static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
    }
    cost.seconds = milliseconds_since(start) / 1000.0;
    return cost;
}

int listing_memory(int names) {
    osb::test::hostile_server server("ftp_names", names);
    if (server.port() == 0) return stop("the name-list server did not start");
    // Each name is "DSC_" seven digits ".NEF" and CR LF.
    const double listing_mib = names * 17.0 / (1024 * 1024);
    const osb::transfer_settings defaults;
    std::printf("\nlisting %d names (%.1f MiB of listing), loopback, peak resident memory added\n",
                names, listing_mib);
    osb::transfer_settings roomy = defaults;
    roomy.listing_cap = std::int64_t{4} << 30;
    osb::set_transfer_settings(roomy);
    for (const bool keep : {false, true}) {
        const listing_cost cost = list_names(server.server(), keep);
        if (keep && (!cost.ok || cost.kept != static_cast<std::size_t>(names)))
            return stop("the name list came back wrong");
        std::printf("  %-44s %8.1f MiB  %5.2f x the listing  (%.1f s)\n",
                    keep ? "get_files, every name kept as a full path"
                         : "get_folders, no name kept (the listing alone)",
                    cost.peak_mib, cost.peak_mib / listing_mib, cost.seconds);
    }
    osb::set_transfer_settings(defaults);
    const listing_cost capped = list_names(server.server(), true);
    std::printf("  %-44s %8.1f MiB  %s at the default cap of %lld MiB\n",
                "get_files with the default listing cap", capped.peak_mib,
                capped.ok ? "listed" : "refused",
                static_cast<long long>(defaults.listing_cap >> 20));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = count_option(argc, argv, "--files", 200);
    const std::int64_t bytes = std::int64_t{count_option(argc, argv, "--mib", 6)} * 1024 * 1024;
    const int names = count_option(argc, argv, "--names", 10000);
    const int runs = count_option(argc, argv, "--runs", 3);
    const int list_names_count = count_option(argc, argv, "--list-names", 10'000'000);

    osb::test::ftp_server server(false);
    if (server.port() == 0) return stop("the pyftpdlib server did not start");
    scratch_folder scratch("kvftpbench");
    if (scratch.path().empty()) return stop("no scratch folder");
    std::error_code ec;
    std::filesystem::create_directories(server.disk("photos"), ec);
    std::filesystem::create_directories(server.disk("names"), ec);
    for (int i = 0; i < files; ++i)
        if (!write_file(server.disk("photos/" + file_name(i)), bytes, i))
            return stop("could not write the files");
    for (int i = 0; i < names; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "names/DSC_%05d.NEF", i + 1);
        std::ofstream(server.disk(name));
    }

    // curl's login and every url in a config file of its own. Options given once hold for every
    // url of their group, so the name list (list-only) is a group of its own after "next": with
    // list-only beside the file urls curl lists their folder instead of fetching them.
    const std::string config = (scratch.path() / "curl.config").string();
    {
        std::ofstream out(config);
        const std::string login = "user = \"" + server.user() + ":" + server.password() + "\"\n" +
                                  "silent\nshow-error\nfail\n";
        out << login;
        for (int i = 0; i < files; ++i)
            out << "url = \"ftp://" << server.server() << "/photos/" << file_name(i)
                << "\"\noutput = \"/dev/null\"\n";
        out << "next\n" << login << "list-only\n";
        out << "url = \"ftp://" << server.server() << "/names/\"\noutput = \"/dev/null\"\n";
    }
    std::filesystem::permissions(
        config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);

    const std::vector<std::string> passive = {"curl", "-K", config};
    const std::vector<std::string> active = {"curl", "--ftp-port", "127.0.0.1", "-K", config};

    // One of each first, to warm the page cache and the server.
    const bool from_browser = browser_streams(server);
    if (through_streams(server, files, bytes, names, from_browser) < 0)
        return stop("the streams failed");
    if (!run_child(active).ok) return stop("curl failed");

    std::vector<double> ours, theirs, theirs_active, ours_cpu, theirs_cpu, theirs_active_cpu;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((run + turn) % 3) {
                case 0: {
                    const double cpu = cpu_ms_now();
                    const double ms = through_streams(server, files, bytes, names, from_browser);
                    if (ms < 0) return stop("the streams failed");
                    ours.push_back(ms);
                    ours_cpu.push_back(cpu_ms_now() - cpu);
                    break;
                }
                case 1: {
                    const child_cost cost = run_child(passive);
                    if (!cost.ok) return stop("curl failed");
                    theirs.push_back(cost.ms);
                    theirs_cpu.push_back(cost.cpu_ms);
                    break;
                }
                default: {
                    const child_cost cost = run_child(active);
                    if (!cost.ok) return stop("curl --ftp-port failed");
                    theirs_active.push_back(cost.ms);
                    theirs_active_cpu.push_back(cost.cpu_ms);
                }
            }
        }
    }
    const double a = median(ours), b = median(theirs), c = median(theirs_active);
    std::printf("%d files of %.1f MiB read and %d names listed, loopback pyftpdlib, %d runs\n",
                files, static_cast<double>(bytes) / (1024 * 1024), names, runs);
    std::printf("  files read through %s, names listed by the FTP browser\n",
                from_browser ? "the FTP browser's read streams" : "osb::ftp_stream");
    std::printf("  FTP streams and a name list     %9.1f ms (median), cpu %7.1f ms\n", a,
                median(ours_cpu));
    std::printf(
        "  one curl invocation (passive)   %9.1f ms (median), cpu %7.1f ms   ratio %.2f x\n", b,
        median(theirs_cpu), a / b);
    std::printf(
        "  one curl invocation (active)    %9.1f ms (median), cpu %7.1f ms   ratio %.2f x\n", c,
        median(theirs_active_cpu), a / c);
    std::printf("  target: at most 1.3 x\n");
    return list_names_count > 0 ? listing_memory(list_names_count) : 0;
}
