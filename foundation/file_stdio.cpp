// stdio back end of the file stream, with 64-bit offsets.
#include "foundation/file_stdio.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <string>

#include "foundation/path.h"
#include "foundation/posix_file.h"

namespace osb {

file_handle file_open(std::string_view path, const char* mode) {
    const std::string p = normalize_path(path);
    // An empty path after normalising, or a null mode, gives an empty handle without calling
    // fopen.
    if (p.empty() || mode == nullptr) return {};
    return file_handle(std::fopen(p.c_str(), mode));
}

file_handle file_open_regular(std::string_view path, const char* mode) {
    const std::string p = normalize_path(path);
    if (p.empty() || mode == nullptr) return {};
    const std::string_view m(mode);
    int flags = 0;
    // Only these four binary modes are accepted, each mapped to the open flags fopen would use for
    // it; any other mode gives an empty handle.
    if (m == "rb") {
        flags = O_RDONLY;
    } else if (m == "r+b") {
        flags = O_RDWR;
    } else if (m == "wb") {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else if (m == "a+b") {
        flags = O_RDWR | O_CREAT | O_APPEND;
    } else {
        return {};
    }
    unique_fd fd = open_regular_descriptor(p, flags, 0666);
    if (!fd) return {};
    file_handle file(::fdopen(fd.get(), mode));
    // The descriptor is released only once fdopen succeeded and the stream owns it; otherwise
    // unique_fd closes it.
    if (file) fd.release();
    return file;
}

int file_close(file_handle& file) {
    // The handle is emptied before fclose, so it never names a closed stream, whatever fclose
    // returns. An empty handle gives EOF.
    std::FILE* const raw = file.release();
    return raw == nullptr ? EOF : std::fclose(raw);
}

std::size_t file_read(void* buffer, std::size_t size, std::size_t count, std::FILE* file) {
    if (file == nullptr || buffer == nullptr) return 0;
    return std::fread(buffer, size, count, file);
}

std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, std::FILE* file) {
    if (file == nullptr || buffer == nullptr) return 0;
    return std::fwrite(buffer, size, count, file);
}

int file_seek(std::FILE* file, std::int64_t offset, int whence) {
    if (file == nullptr) return -1;
    // fseeko with off_t takes offsets past 2 GiB; any failure becomes -1.
    return ::fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

std::int64_t file_tell(std::FILE* file) {
    if (file == nullptr) return -1;
    return ::ftello(file);
}

std::int64_t file_copy_range(std::FILE* from, std::FILE* to, std::int64_t count) {
    if (from == nullptr || to == nullptr || count <= 0) return 0;
    const int in = ::fileno(from);
    const int out = ::fileno(to);
    if (in < 0 || out < 0) return 0;
    const int out_flags = ::fcntl(out, F_GETFL);
    // copy_file_range refuses a target opened with O_APPEND, so such a stream copies nothing.
    if (out_flags < 0 || (out_flags & O_APPEND) != 0) return 0;
    // Seeking to the stdio positions writes out what the target holds back and drops what
    // the source read ahead, so the descriptors stand where the streams do.
    const std::int64_t in_start = file_tell(from);
    const std::int64_t out_start = file_tell(to);
    if (in_start < 0 || out_start < 0) return 0;
    if (file_seek(from, in_start, SEEK_SET) != 0 || file_seek(to, out_start, SEEK_SET) != 0)
        return 0;
    // The offsets are passed explicitly, so copy_file_range advances these variables rather than
    // the descriptors. The streams are moved to match afterwards.
    off_t in_at = static_cast<off_t>(in_start);
    off_t out_at = static_cast<off_t>(out_start);
    std::int64_t copied = 0;
    while (copied < count) {
        // A short transfer loops for the rest, e.g. 4 MiB moved of 10 MiB asks for the remaining 6
        // MiB. A zero (the source's end) or an error stops the loop with what was copied so far.
        const ssize_t moved = ::copy_file_range(in, &in_at, out, &out_at,
                                                static_cast<std::size_t>(count - copied), 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) break;
        copied += moved;
    }
    if (copied > 0) {
        // Both seeks stay inside what was just read and written.
        file_seek(from, in_start + copied, SEEK_SET);
        file_seek(to, out_start + copied, SEEK_SET);
    }
    return copied;
}

int print_line(std::string_view text, std::FILE* file) {
    // The size is kept below INT_MAX so that size + 1, the count returned, fits in an int.
    if (file == nullptr || text.size() >= INT_MAX) return -1;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return -1;
    if (std::fputc('\n', file) == EOF) return -1;
    return static_cast<int>(text.size()) + 1;
}

std::optional<std::string> read_whole_file(std::string_view path) {
    file_handle file = file_open(path, "rb");
    if (!file) return std::nullopt;
    // Read to the end: files under /proc report no size.
    constexpr std::size_t chunk = 1 << 16;
    std::string text;
    for (;;) {
        const std::size_t had = text.size();
        text.resize(had + chunk);
        const std::size_t got = std::fread(text.data() + had, 1, chunk, file.get());
        text.resize(had + got);
        // A short read means end of file or an error; ferror below tells the two apart, and an
        // error discards the text.
        if (got < chunk) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

}  // namespace osb
