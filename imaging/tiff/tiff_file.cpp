// libtiff client procedures over a descriptor (positioned reads and writes,
// no memory mapping) and the per-handle message handlers.
#include "imaging/tiff/tiff_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "imaging/bitmap.h"
#include "imaging/file_bounds.h"

namespace pix {

namespace {

using channel = tiff_file::channel;

// The handle is the address of the owner's channel_, given to TIFFClientOpenExt, so the channel
// must live as long as the TIFF handle.
channel& channel_of(thandle_t handle) { return *static_cast<channel*>(handle); }

// Reads from the channel's own position, retrying on EINTR, until `size` bytes arrive or pread
// returns 0 or fails; the short count is returned as it stands and the position moves only by what
// was read.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
    channel& c = channel_of(handle);
    auto* out = static_cast<char*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(c.fd, out + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(c.position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
        c.position += static_cast<std::uint64_t>(n);
    }
    return done;
}

// A failing or zero-length pwrite sets the shared failed flag, which close() reports, and the call
// answers -1 unless every byte was written.
tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size) {
    channel& c = channel_of(handle);
    const auto* in = static_cast<const char*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(c.fd, in + done, static_cast<std::size_t>(size - done),
                                   static_cast<off_t>(c.position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *c.failed = true;
            break;
        }
        done += n;
        c.position += static_cast<std::uint64_t>(n);
    }
    return done == size ? size : -1;
}

std::uint64_t file_size(const channel& c) { return file_length(c.fd).value_or(0); }

// SEEK_SET counts from 0. The offset is added unsigned, so a negative one wraps back: position 100
// with offset -10 gives 90. A result above INT64_MAX answers -1 and leaves the position as it was.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    channel& c = channel_of(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = c.position;
    } else if (whence == SEEK_END) {
        base = file_size(c);
    }
    const std::uint64_t target = base + offset;  // libtiff passes negative offsets as wrapped values
    if (target > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<toff_t>(-1);
    c.position = target;
    return target;
}

// Nothing is closed here; close() closes the descriptor through osb::file_close.
int close_proc(thandle_t) { return 0; }  // the descriptor belongs to the file handle
toff_t size_proc(thandle_t handle) { return file_size(channel_of(handle)); }
// Answering 0 means no mapping is made, so libtiff reads through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// vsnprintf into a string of the needed size.
std::string format_message(const char* format, va_list args) {
    va_list again;
    // The first vsnprintf consumes args, so the second needs this copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0) {
        // One extra byte for the terminator vsnprintf writes, trimmed off afterwards.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

// `user` is the owner's failed_ flag, so any libtiff error makes close() fail. Exceptions are
// swallowed because this is called from C code.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    *static_cast<bool*>(user) = true;
    if (!osb::log_enabled(osb::log_level::warning)) return 1;
    try {
        const std::string text = format_message(format, args);
        osb::logf(osb::log_level::warning, "imaging", "%s: %s",
                  module != nullptr ? module : "libtiff", text.c_str());
    } catch (...) {
    }
    return 1;  // handled: the process-wide handler stays silent
}

// Warnings are dropped; answering 1 keeps libtiff's process-wide handler from printing them.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct options_deleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

tiff_file::tiff_file(const std::string& path, osb::open_mode mode) : file_(osb::open_regular_file(path, mode)) {
    if (!file_) return;
    std::unique_ptr<TIFFOpenOptions, options_deleter> options(TIFFOpenOptionsAlloc());
    if (!options) return;
    // Caps any single libtiff allocation at max_buffer_bytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(max_buffer_bytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &failed_);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, nullptr);
    channel_.fd = ::fileno(file_.get());
    channel_.failed = &failed_;
    // The "m" in each mode disables libtiff's memory mapping.
    const char* tiff_mode = mode == osb::open_mode::read ? "rm" : mode == osb::open_mode::update ? "r+m" : "wm";
    tiff_ = TIFFClientOpenExt(path.c_str(), tiff_mode, &channel_, read_proc, write_proc, seek_proc,
                              close_proc, size_proc, map_proc, unmap_proc, options.get());
}

std::uint64_t tiff_file::length() const { return tiff_ != nullptr ? file_length(channel_.fd).value_or(0) : 0; }

tiff_file::~tiff_file() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
}

bool tiff_file::close() {
    if (tiff_ == nullptr) return false;
    const bool flushed = TIFFFlush(tiff_) != 0;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    // True only when the flush worked, no error or write failure was noted, and the file closed
    // cleanly; tiff_ is cleared first so the destructor does not close it again.
    return flushed && !failed_ && osb::file_close(file_) == 0;
}

}  // namespace pix
