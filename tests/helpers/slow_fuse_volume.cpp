// A FUSE volume for the tests: the files of a folder served through direct I/O, as sshfs -o
// direct_io and gvfs serve theirs (a read waits in the volume's queue, its reader asleep, never
// in the kernel's disk wait), where the first read after each open waits a while, as a share
// that went to sleep does. Usage: slow_fuse_volume FOLDER WAIT_MS MOUNT_POINT; it returns
// once the volume is mounted and serves it from the background until it is unmounted.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::string folder;
long wait_ms = 0;

// One open file: its descriptor in the folder and whether it has been read yet.
struct open_file {
    int fd = -1;
    std::atomic<bool> woken{false};
};

std::string inside(const char* path) {
    return folder + path;
}

open_file* of(const fuse_file_info* info) {
    return reinterpret_cast<open_file*>(info->fh);
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*) {
    return ::lstat(inside(path).c_str(), st) == 0 ? 0 : -errno;
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
    DIR* listing = ::opendir(inside(path).c_str());
    if (listing == nullptr) return -errno;
    while (const dirent* entry = ::readdir(listing)) fill(buffer, entry->d_name, nullptr, 0, {});
    ::closedir(listing);
    return 0;
}

int open_one(const char* path, fuse_file_info* info) {
    const int fd = ::open(inside(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    auto* file = new open_file;
    file->fd = fd;
    info->fh = reinterpret_cast<std::uint64_t>(file);
    info->direct_io = 1;
    return 0;
}

int read_one(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    open_file* file = of(info);
    if (!file->woken.exchange(true)) {
        timespec left{wait_ms / 1000, (wait_ms % 1000) * 1000000};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    const ssize_t n = ::pread(file->fd, buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int release_one(const char*, fuse_file_info* info) {
    open_file* file = of(info);
    ::close(file->fd);
    delete file;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    folder = argv[1];
    wait_ms = std::strtol(argv[2], nullptr, 10);
    fuse_operations operations{};
    operations.getattr = &get_attributes;
    operations.readdir = &read_folder;
    operations.open = &open_one;
    operations.read = &read_one;
    operations.release = &release_one;
    char* fuse_arguments[] = {argv[0], argv[3], nullptr};
    return fuse_main(2, fuse_arguments, &operations, nullptr);
}
