// Reading a volume's identity: ext2/3/4 and btrfs hand it to anyone through statfs (their file
// system id is made from their UUID); for the others, the mount table's source of the path's
// device, probed by libblkid, else named by the /dev/disk/by-uuid links, kept per device until
// the mount table changes (the kernel marks /proc/self/mountinfo, polled, at every mount and
// unmount).
#include "foundation/platform/volume_identity.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <memory>
#include <type_traits>
#include <mutex>
#include <string>

#include "foundation/platform/mounts.h"
#include "foundation/posix_file.h"

namespace osb::platform {
namespace {

// libblkid's probe, loaded when first asked for (so that nothing linking this library needs
// to name it); its calls are all null where it is not installed.
struct blkid_calls {
    decltype(&blkid_new_probe_from_filename) new_probe = nullptr;
    decltype(&blkid_probe_enable_superblocks) enable_superblocks = nullptr;
    decltype(&blkid_probe_set_superblocks_flags) set_superblocks_flags = nullptr;
    decltype(&blkid_do_safeprobe) safe_probe = nullptr;
    decltype(&blkid_probe_lookup_value) lookup_value = nullptr;
    decltype(&blkid_free_probe) free_probe = nullptr;

    bool loaded() const {
        return new_probe && enable_superblocks && set_superblocks_flags && safe_probe &&
               lookup_value && free_probe;
    }
};

const blkid_calls& blkid() {
    static const blkid_calls calls = [] {
        blkid_calls c;
        // Kept loaded for the life of the process.
        void* const library = ::dlopen("libblkid.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return c;
        const auto find = [library](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name));
        };
        find(c.new_probe, "blkid_new_probe_from_filename");
        find(c.enable_superblocks, "blkid_probe_enable_superblocks");
        find(c.set_superblocks_flags, "blkid_probe_set_superblocks_flags");
        find(c.safe_probe, "blkid_do_safeprobe");
        find(c.lookup_value, "blkid_probe_lookup_value");
        find(c.free_probe, "blkid_free_probe");
        return c;
    }();
    return calls;
}

struct probe_free {
    void operator()(blkid_struct_probe* probe) const { blkid().free_probe(probe); }
};

// The UUID libblkid finds in the file system on the device or image at source.
std::string probed_identity(const std::string& source) {
    const blkid_calls& calls = blkid();
    if (!calls.loaded()) return {};
    const std::unique_ptr<blkid_struct_probe, probe_free> probe(calls.new_probe(source.c_str()));
    if (!probe) return {};
    calls.enable_superblocks(probe.get(), 1);
    calls.set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID);
    const char* value = nullptr;
    std::size_t size = 0;
    if (calls.safe_probe(probe.get()) != 0 ||
        calls.lookup_value(probe.get(), "UUID", &value, &size) != 0 || value == nullptr)
        return {};
    return std::string(value);
}

// The name of the /dev/disk/by-uuid link to the block device numbered device (the way a user
// without read access to the device learns it).
std::string linked_identity(dev_t device) {
    DIR* const links = ::opendir("/dev/disk/by-uuid");
    if (links == nullptr) return {};
    std::string found;
    while (const dirent* entry = ::readdir(links)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info;
        if (::fstatat(::dirfd(links), entry->d_name, &info, 0) == 0 && S_ISBLK(info.st_mode) &&
            info.st_rdev == device) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(links);
    return found;
}

// The identity of the volume whose files carry the device number device, from the mount table.
std::string read_identity(dev_t device) {
    for (const mount_entry& mount : read_mount_table()) {
        if (mount.device != device || mount.source.empty() || mount.source.front() != '/')
            continue;
        struct stat source;
        if (::stat(mount.source.c_str(), &source) != 0 ||
            !(S_ISBLK(source.st_mode) || S_ISREG(source.st_mode)))
            continue;
        std::string identity = probed_identity(mount.source);
        if (identity.empty() && S_ISBLK(source.st_mode)) identity = linked_identity(source.st_rdev);
        if (!identity.empty()) return identity;
    }
    return {};
}

// The identities read, by device, forgotten whenever the mount table changes.
class identity_cache {
  public:
    std::string get(dev_t device) {
        const std::lock_guard hold(lock_);
        // A forked child watches the table through a description of its own: a change the one
        // process sees is then not taken from the other.
        if (owner_ != ::getpid()) {
            owner_ = ::getpid();
            table_ = unique_fd();
            known_.clear();
        }
        if (!table_) table_ = unique_fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        pollfd changed{table_.get(), POLLPRI, 0};
        // Without the table to watch, nothing is kept.
        if (!table_ || ::poll(&changed, 1, 0) != 0) known_.clear();
        if (const auto at = known_.find(device); at != known_.end()) return at->second;
        std::string identity = read_identity(device);
        if (table_) known_[device] = identity;
        return identity;
    }

  private:
    std::mutex lock_;
    pid_t owner_ = 0;
    unique_fd table_;
    std::map<dev_t, std::string> known_;
};

}  // namespace

std::string volume_identity(std::string_view path) {
    struct stat info;
    struct statfs volume;
    const std::string at = path.empty() ? std::string("/") : std::string(path);
    if (::stat(at.c_str(), &info) != 0 || ::statfs(at.c_str(), &volume) != 0) return {};
    return volume_identity(info, volume);
}

std::string volume_identity(const struct stat& info, const struct statfs& volume) {
    static identity_cache cache;
    // Other file systems make their id from the device number, which is no identity.
    if (volume.f_type == EXT4_SUPER_MAGIC || volume.f_type == BTRFS_SUPER_MAGIC) {
        char id[32];
        std::snprintf(id, sizeof id, "fsid:%08x%08x", static_cast<unsigned>(volume.f_fsid.__val[0]),
                      static_cast<unsigned>(volume.f_fsid.__val[1]));
        return id;
    }
    return cache.get(info.st_dev);
}

}  // namespace osb::platform
