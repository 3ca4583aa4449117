// Speed of the FTP transfers on a loopback pyftpdlib server: files read whole through the FTP
// volume browser's read streams (through osb::ftp_stream itself while the browser makes none)
// and a folder of names listed through the browser, beside one `curl` invocation fetching the same
// files and listing the same folder (its login in a config file, not on its command line). They
// take turns at going first; the server is the same for all. curl runs twice: as it comes (passive
// mode, as the streams use), and in active mode (--ftp-port; its name list, a group of its own,
// stays passive). The transfers run with the size caps and speed floors of the transfer
// settings as they are by default.
//
// Then the memory a long listing takes: a loopback server (tests/desktop/listing_server.h)
// answers with one line repeated to --list-mib MiB in three shapes (a.jpg names listed by
// get_files, one-letter folders by get_folders, 22-byte long-listing lines by get_files_info)
// and with a 1 MiB name list of a folder whose path is 1,001 bytes (get_folders), beside a
// 1 MiB list of camera file names (get_files) such as a camera's folder holds; each is
// listed with the default transfer settings in a forked child, whose peak resident memory
// above what it was before is printed beside the listing's size, with what the browser made
// of it (the entries kept, or refused as too large).
//
//   ftp_bench [--files N] [--mib N] [--names N] [--runs N] [--list-mib N]
//       (default 200 files of 6 MiB, 10,000 names, 3 runs, listings of 64 MiB; a release
//        build: cmake --build build/release --target ftp_bench)
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "desktop/ftp_listing.h"
#include "desktop/ftp_stream.h"
#include "desktop/ftp_volume_browser.h"
#include "desktop/transfer_settings.h"
#include "desktop/web_request.h"
#include "tests/common/process_usage.h"
#include "tests/desktop/ftp_server.h"
#include "tests/desktop/listing_server.h"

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

struct listing_cost {
    bool ok = false;
    int code = 0;
    long long kept = 0;  // entries the browser handed back
    long peak_kib = -1;  // resident memory the listing added at its peak
};

enum class listing_kind { files, folders, records };

// Lists the folder through a new browser in a forked child, and measures the peak of its
// resident memory above what it was before the listing.
listing_cost list_in_child(const std::string& server, const std::string& folder,
                           listing_kind kind) {
    listing_cost cost;
    int fds[2];
    if (::pipe(fds) != 0) return cost;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::malloc_trim(0);
        // Writing 5 to clear_refs starts the peak (VmHWM) afresh at the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        listing_cost out;
        const long before = osb::test::proc_status_value("VmRSS");
        {
            osb::ftp_volume_browser browser;
            browser.set_server(server, "alice", "s3cret");
            const std::string path = server + folder;
            if (kind == listing_kind::records) {
                std::vector<osb::file_info> records;
                out.ok = browser.get_files_info(path, false, {".jpg"}, records);
                out.kept = static_cast<long long>(records.size());
            } else {
                osb::string_list listed;
                out.ok = kind == listing_kind::files
                             ? browser.get_files(path, false, {".jpg"}, listed)
                             : browser.get_folders(path, false, listed);
                out.kept = static_cast<long long>(listed.size());
            }
            out.code = browser.listing_code;
            out.peak_kib = osb::test::proc_status_value("VmHWM") - before;
        }
        (void)!::write(fds[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (child > 0 && ::read(fds[0], &cost, sizeof cost) != static_cast<ssize_t>(sizeof cost))
        cost = listing_cost();
    ::close(fds[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return cost;
}

// A folder path of exactly `length` bytes: "/" and components of at most 100 bytes.
std::string long_folder(std::size_t length) {
    std::string path;
    while (path.size() < length) {
        path += '/';
        path += std::string(std::min<std::size_t>(99, length - path.size()), 'p');
    }
    return path;
}

int listing_memory(int list_mib) {
    struct shape {
        const char* name;
        std::string line;
        std::int64_t bytes;
        std::string folder;
        listing_kind kind;
    };
    const std::int64_t mib = std::int64_t{1} << 20;
    const shape shapes[] = {
        {"a.jpg names, get_files", "a.jpg\n", list_mib * mib, "/pics", listing_kind::files},
        {"one-letter folders, get_folders", "a\n", list_mib * mib, "/pics", listing_kind::folders},
        {"22-byte LIST lines, get_files_info", "- 1 a b 1 J 1 1 x.jpg\n", list_mib * mib, "/pics",
         listing_kind::records},
        {"1,001-byte folder path, get_folders", "a\n", mib, long_folder(1001),
         listing_kind::folders},
        {"camera names, get_files", "DSC_0000001.jpg\n", mib, "/DCIM", listing_kind::files},
    };
    std::printf(
        "\nlisting memory, loopback, default transfer settings (listing cap %lld MiB), "
        "peak resident memory the listing added in a child\n",
        static_cast<long long>(osb::transfer_settings().listing_cap >> 20));
    for (const shape& s : shapes) {
        osb::test::listing_server server(s.line, s.bytes);
        if (server.port() == 0) return stop("the listing server did not start");
        const double listing_mib =
            static_cast<double>(s.bytes / static_cast<std::int64_t>(s.line.size()) *
                                static_cast<std::int64_t>(s.line.size())) /
            static_cast<double>(mib);
        const auto start = clock_type::now();
        const listing_cost cost = list_in_child(server.server(), s.folder, s.kind);
        const double seconds = milliseconds_since(start) / 1000.0;
        if (cost.peak_kib < 0) return stop("the listing child did not report");
        const double peak_mib = static_cast<double>(cost.peak_kib) / 1024.0;
        char outcome[64];
        if (cost.ok)
            std::snprintf(outcome, sizeof outcome, "%lld kept", cost.kept);
        else
            std::snprintf(outcome, sizeof outcome, "%s",
                          cost.code == osb::request_too_large ? "refused (too large)" : "failed");
        std::printf("  %-36s %6.1f MiB listed  peak %7.1f MiB  %5.2f x  %-20s (%.1f s)\n", s.name,
                    listing_mib, peak_mib, peak_mib / listing_mib, outcome, seconds);
    }
    std::printf("  target: at most 3 x the listing (and a fixed allowance of %zu MiB)\n",
                osb::listing_answer_allowance >> 20);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = count_option(argc, argv, "--files", 200);
    const std::int64_t bytes = std::int64_t{count_option(argc, argv, "--mib", 6)} * 1024 * 1024;
    const int names = count_option(argc, argv, "--names", 10000);
    const int runs = count_option(argc, argv, "--runs", 3);
    const int list_mib = count_option(argc, argv, "--list-mib", 64);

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
    return list_mib > 0 ? listing_memory(list_mib) : 0;
}
