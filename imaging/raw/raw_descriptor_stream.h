// LibRaw's stdio stream over a file the process was handed open, in place of one it opens by
// path: the raw worker reads only the descriptors it is given.
#pragma once

#include <fcntl.h>
#include <libraw.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace pix {

class descriptor_datastream : public LibRaw_bigfile_datastream {
  public:
    // Reads `fd` (which stays the caller's) from its start through a descriptor of its own;
    // `name` is the file's name for the library's messages, `bytes` its size.
    descriptor_datastream(int fd, const std::string& name, off_t bytes)
        : LibRaw_bigfile_datastream("") {  // an empty name opens nothing
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return;
        // The copy shares the file's position: a run starts at the beginning.
        if (::lseek(own, 0, SEEK_SET) != 0 || (f = ::fdopen(own, "rb")) == nullptr) {
            ::close(own);
            return;
        }
        filename = name;
        _fsize = bytes;
    }
};

}  // namespace pix
