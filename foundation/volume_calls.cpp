// The system's own calls behind volume_calls, and their replacement by tests.
#include "foundation/volume_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace osb {
namespace {

volume_calls system_calls() {
    volume_calls calls;
    calls.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
    calls.futimens = [](int fd, const timespec times[2]) { return ::futimens(fd, times); };
    calls.rename_no_replace = [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    };
    calls.link = [](const char* from, const char* to) { return ::link(from, to); };
    calls.exchange = [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    };
    calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    calls.open_unnamed = [](const char* folder, int flags, mode_t mode) {
        return ::open(folder, O_TMPFILE | flags, mode);
    };
    calls.pread = [](int fd, void* buffer, size_t size, off_t offset) {
        return ::pread(fd, buffer, size, offset);
    };
    calls.lookup = [](const char* path, struct stat* out) { return ::lstat(path, out); };
    calls.create = [](const char* path, int flags, mode_t mode) {
        return ::open(path, flags, mode);
    };
    calls.ignores_case = [](const char* path) {
        const std::string_view whole = path;
        const std::size_t slash = whole.rfind('/');
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string turned(whole.substr(0, start));
        turned += turned_case(whole.substr(start));
        struct stat item, other;
        return turned != whole && ::lstat(path, &item) == 0 &&
               ::lstat(turned.c_str(), &other) == 0 && item.st_dev == other.st_dev &&
               item.st_ino == other.st_ino;
    };
    return calls;
}

volume_calls& in_force() {
    static volume_calls calls = system_calls();
    return calls;
}

struct refusals {
    std::mutex lock;
    std::set<std::pair<dev_t, std::string>> told;
};

refusals& told_refusals() {
    static refusals r;
    return r;
}

void forget_refusals() {
    refusals& r = told_refusals();
    const std::lock_guard hold(r.lock);
    r.told.clear();
}

}  // namespace

std::string turned_case(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool first_refusal(dev_t volume, std::string_view what) {
    refusals& r = told_refusals();
    const std::lock_guard hold(r.lock);
    return r.told.emplace(volume, std::string(what)).second;
}

const volume_calls& current_volume_calls() {
    return in_force();
}

scoped_volume_calls::scoped_volume_calls(volume_calls calls) : previous_(in_force()) {
    const volume_calls own = system_calls();
    if (!calls.fchmod) calls.fchmod = own.fchmod;
    if (!calls.futimens) calls.futimens = own.futimens;
    if (!calls.rename_no_replace) calls.rename_no_replace = own.rename_no_replace;
    if (!calls.link) calls.link = own.link;
    if (!calls.exchange) calls.exchange = own.exchange;
    if (!calls.rename) calls.rename = own.rename;
    if (!calls.open_unnamed) calls.open_unnamed = own.open_unnamed;
    if (!calls.pread) calls.pread = own.pread;
    if (!calls.lookup) calls.lookup = own.lookup;
    if (!calls.create) calls.create = own.create;
    if (!calls.ignores_case) calls.ignores_case = own.ignores_case;
    in_force() = std::move(calls);
    forget_refusals();
}

scoped_volume_calls::~scoped_volume_calls() {
    in_force() = std::move(previous_);
    forget_refusals();
}

}  // namespace osb
