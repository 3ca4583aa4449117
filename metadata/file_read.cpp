/*
 * Reads regular files whole or in part into a newly allocated buffer. open_for_read opens a file
 * without stream buffering and records its identity. read_rest copies a head that was already
 * read, then reads the remainder either from the stream or by positioned reads.
 * read_unchanged_file takes the identity again after reading and rejects a file that changed in
 * the meantime. Each failure comes back as a read_result code, which report_read turns into a
 * warning log line.
 */
#include "metadata/file_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "foundation/log.h"

namespace meta {

bool file_buffer::allocate(std::uint64_t n) {
    // Where size_t is narrower than 64 bits, a length that does not fit is refused rather than
    // truncated.
    if (n > std::numeric_limits<std::size_t>::max()) return false;
    try {
        // make_unique_for_overwrite leaves the bytes uninitialised, so the caller must fill all
        // size bytes before reading them.
        data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // data and size change only on success, so a failed allocate leaves the previous buffer and
    // size in place.
    size = static_cast<std::size_t>(n);
    return true;
}

osb::file_handle open_for_read(const std::string& path, osb::file_identity& identity) {
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) return nullptr;
    // Its readers read whole ranges straight into their own buffers: a stream buffer would
    // only add its allocation, a look at the file and a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    identity = osb::identify_descriptor(::fileno(file.get()));
    // A file whose descriptor cannot be identified is refused with a null handle, just like one
    // that cannot be opened.
    if (!identity.exists) return nullptr;
    return file;
}

read_result read_rest(std::FILE* file, std::uint64_t length, bytes_view head, file_buffer& bytes) {
    // A head longer than the wanted length gives allocation_error, as does a length that cannot be
    // allocated.
    if (head.size() > length || !bytes.allocate(length)) return read_result::allocation_error;
    std::copy(head.begin(), head.end(), bytes.data.get());
    // For example, a length of 100000 with a 16384-byte head leaves 83616 bytes to read after the
    // copied head.
    const std::size_t rest = bytes.size - head.size();
    // A short read, whether from a file that shrank or an I/O error, is reading_error; the buffer
    // stays allocated with only part of it filled.
    if (rest > 0 && std::fread(bytes.data.get() + head.size(), 1, rest, file) != rest)
        return read_result::reading_error;
    return read_result::ok;
}

read_result read_rest(int fd, std::uint64_t length, bytes_view head, file_buffer& bytes) {
    if (head.size() > length || !bytes.allocate(length)) return read_result::allocation_error;
    std::copy(head.begin(), head.end(), bytes.data.get());
    const std::size_t rest = bytes.size - head.size();
    // The positioned read starts at offset head.size() whatever the descriptor's current position
    // is, and it leaves that position unchanged.
    if (rest > 0 && read_at(fd, bytes.data.get() + head.size(), rest, head.size()) != rest)
        return read_result::reading_error;
    return read_result::ok;
}

std::size_t read_at(int fd, std::uint8_t* buffer, std::size_t n, std::uint64_t at) {
    constexpr auto most_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t got = 0;
    // The test keeps at + got within off_t, so the loop stops rather than forming an offset that
    // overflows.
    while (got < n && at <= most_offset - got) {
        const ssize_t r = ::pread(fd, buffer + got, n - got, static_cast<off_t>(at + got));
        // A read interrupted by a signal before it transferred anything is retried.
        if (r < 0 && errno == EINTR) continue;
        // 0 means end of file and a negative result means any other error; both end the loop and
        // return the bytes gathered so far.
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

read_result read_file_bytes(const std::string& path, file_buffer& bytes) {
    osb::file_identity identity;
    osb::file_handle file = open_for_read(path, identity);
    if (!file) return read_result::cant_open;
    // The length is the size recorded at open time, so a file that grows afterwards is read only
    // up to that size.
    return read_rest(file.get(), identity.size, {}, bytes);
}

read_result read_unchanged_file(const std::string& path, file_buffer& bytes,
                                osb::file_identity& identity, std::uint64_t limit) {
    osb::file_handle file = open_for_read(path, identity);
    if (!file) return read_result::cant_open;
    // With the default limit the whole file is read; with a limit of 65536 on a 1 MB file, only
    // the first 65536 bytes are read.
    const read_result result = read_rest(file.get(), std::min(limit, identity.size), {}, bytes);
    if (result != read_result::ok) return result;
    // The identity is taken again through the same descriptor after the read; on a mismatch,
    // changed is returned even though the bytes are filled.
    if (!osb::identify_descriptor(::fileno(file.get())).same_as(identity))
        return read_result::changed;
    return read_result::ok;
}

namespace {

// What each failed read prints, with a %s for the path.
struct read_message {
    read_result result;
    const char* format;
};
// A result without an entry, ok among them, prints nothing.
constexpr read_message read_messages[] = {
    {read_result::cant_open, "## Can't open \"%s\"\n\n"},
    {read_result::allocation_error, "## buffer allocation error for \"%s\"\n\n"},
    {read_result::reading_error, "## Reading error for \"%s\"\n\n"},
    {read_result::changed, "## \"%s\" changed while it was read\n\n"},
};

}  // namespace

void report_read(read_result result, const std::string& path) {
    // Each result has at most one entry, so at most one line is logged.
    for (const read_message& m : read_messages)
        if (m.result == result)
            osb::logf(osb::log_level::warning, "metadata", m.format, path.c_str());
}

}  // namespace meta
