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

// Each field wraps one system call unchanged; the renames take AT_FDCWD so relative paths resolve
// against the working folder, and lookup uses lstat so a symbolic link is looked at itself, not
// followed.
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
    calls.unlink = [](const char* path) { return ::unlink(path); };
    return calls;
}

volume_calls& in_force() {
    // Built once on first use; scoped_volume_calls assigns through this reference, which is why
    // the set in force can change.
    static volume_calls calls = system_calls();
    return calls;
}

// The mutex guards the set because first_refusal can be called while copies on several threads
// report refusals.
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

bool first_refusal(dev_t volume, std::string_view what) {
    refusals& r = told_refusals();
    const std::lock_guard hold(r.lock);
    // emplace reports true only for a pair not seen before, so the second refusal of the same kind
    // on the same device gives false.
    return r.told.emplace(volume, std::string(what)).second;
}

const volume_calls& current_volume_calls() {
    return in_force();
}

// The previous calls are copied before anything is replaced, so the destructor can put them back.
scoped_volume_calls::scoped_volume_calls(volume_calls calls) : previous_(in_force()) {
    const volume_calls own = system_calls();
    // Every empty field is filled from the system's own calls, so no call in force is ever left
    // empty.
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
    if (!calls.unlink) calls.unlink = own.unlink;
    in_force() = std::move(calls);
    // The set is cleared so refusals under the new calls are reported even on a device that
    // already reported one.
    forget_refusals();
}

scoped_volume_calls::~scoped_volume_calls() {
    in_force() = std::move(previous_);
    // Cleared again, so refusals counted under the replaced calls do not hide reports under the
    // restored ones.
    forget_refusals();
}

}  // namespace osb
