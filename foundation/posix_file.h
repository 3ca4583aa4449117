// Owners of the POSIX resources that the file writers hold while they work: an open file
// descriptor, and a temporary name that is removed again unless it was kept; a write that
// writes a whole buffer; opening a regular file for reading without blocking; and one look at
// a file (its dates and size), also taken on the descriptor it was opened as.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace osb {

class unique_fd {
  public:
    explicit unique_fd(int fd = -1) : fd_(fd) {}
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~unique_fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it (to a stdio file that now owns it).
    int release() { return std::exchange(fd_, -1); }
    // Closes now; false when the close reports an error (written data may be lost).
    [[nodiscard]] bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

  private:
    int fd_;
};

// A file name that is unlinked when the owner goes, unless keep() was called (after the
// file under it was renamed into place).
class temporary_name {
  public:
    temporary_name() = default;
    explicit temporary_name(std::string path) : path_(std::move(path)) {}
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    ~temporary_name() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void take(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    std::string path_;
};

// Writes all size bytes, going on after interruptions; false on an error or a write that
// makes no progress.
[[nodiscard]] inline bool write_all(int fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A regular file opened for reading, or an empty descriptor when the path names something
// else (a FIFO or device named like a data file would block or never end) or cannot be
// opened. The type is checked before the open and again on the descriptor, which is opened
// without blocking (a flag that means nothing for the regular file it then proves to be).
unique_fd open_regular_descriptor(const std::string& path);

// The same with the open flags given (O_WRONLY, O_CREAT, O_TRUNC, O_APPEND ...; a file that
// O_CREAT makes gets permissions less the umask): an item that exists must be a regular file
// and is never opened otherwise (nor truncated); the descriptor is opened without blocking,
// checked, then set back to blocking.
unique_fd open_regular_descriptor(const std::string& path, int flags, mode_t permissions);

// What one look at a file gives: its creation date (its birth time where the file system keeps
// one, else its content modification date), its content and attribute modification dates, in
// seconds since 1970-01-01 UTC, and the size of its data (0 for a folder).
struct file_dates {
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::int64_t attributes_modified = 0;
    std::int64_t size = 0;
};

// The look at the open descriptor; false when it cannot be taken.
[[nodiscard]] bool look_at_descriptor(int fd, file_dates& out);
// The look at the item the normalised path names (links followed); false when the path is
// empty or cannot be looked at.
[[nodiscard]] bool look_at_path(const std::string& normalised, file_dates& out);

// The normalised path is not writable for this process (nothing there counts as read-only).
[[nodiscard]] bool read_only_path(const std::string& normalised);

// Takes an open file description lock of the kind (F_RDLCK, F_WRLCK) on the whole file through
// fd without waiting: it works across processes and goes with the last descriptor of the open
// (and with a killed process). False, with errno telling why (EAGAIN or EACCES: held elsewhere).
[[nodiscard]] bool lock_whole_file(int fd, short kind);

// A file as a reader first meets it: opened for reading as open_regular_descriptor opens it,
// with one look at it and whether the process may write it. The look is taken on the open
// descriptor; where the path names no regular file that can be opened (a folder, a file that
// cannot be read), at the normalised path, so such an item still gives its dates.
struct opened_file {
    unique_fd descriptor;     // empty when not opened
    bool looked_at = false;   // false: the dates are zero, nothing could be looked at
    file_dates dates;
    bool read_only = true;

    explicit operator bool() const { return static_cast<bool>(descriptor); }
};
opened_file open_and_look(const std::string& path);

}  // namespace osb
