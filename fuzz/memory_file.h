// The fuzz input as a file in memory (memfd), named by its /proc/self/fd path, for the readers
// that open a path or take the length from a file descriptor.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class memory_file {
  public:
    memory_file(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz", 0)) {
        for (std::size_t done = 0; fd_ >= 0 && done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) {
                close(fd_);
                fd_ = -1;
            } else {
                done += static_cast<std::size_t>(n);
            }
        }
    }
    ~memory_file() {
        if (fd_ >= 0) close(fd_);
    }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

}  // namespace fuzz
