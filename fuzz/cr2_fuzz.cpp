// Fuzz target: the CR2 reader: the thumbnail road (both directories walked by the file's own
// TIFF parser, with the XMP packet and the Canon maker note, then the stored JPEG decoded,
// cropped and turned) over the input as a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/cr2/cr2_thumbnail.h"
#include "imaging/image_options.h"

namespace {

// The input as a file in memory, named by its /proc/self/fd path.
class memory_file {
  public:
    memory_file(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("cr2", 0)) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const memory_file input(data, size);
    if (!input.ok()) return 0;
    pix::read_image_options options;
    options.size = 128;
    pix::read_cr2_thumbnail(input.path(), options);
    return 0;
}
