// The file stream over stdio.
#include "foundation/fs_stream.h"

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

#include "foundation/log.h"
#include "foundation/path.h"

namespace osb {

namespace {

const char* mode_text(int mode) {
    switch (mode) {
        case fs_write: return "wb";
        case fs_append: return "a+b";
        case fs_read: return "rb";
        case fs_update: return "r+b";
        default: return "";
    }
}

}  // namespace

bool fs_stream::open(std::string_view path, int mode) {
    // Opening again ends the earlier file first; its close answers for that file, not this open.
    if (file_) (void)close();
    name.set(std::string(path));
    position.set(0);
    mode_ = mode;
    if (mode == fs_write || mode == fs_append || mode == fs_update) {
        opened.set(true);
        writable.set(true);
        seekable.set(true);
    } else if (mode == fs_read) {
        opened.set(true);
        writable.set(false);
        seekable.set(true);
    }
    const char* text = mode_text(mode);
    // Only a regular file is streamed: a FIFO would block the open or every read, a device
    // has no size or no end, and a folder fails every read.
    if (*text != '\0') file_ = file_open_regular(path, text);
    file_opened.fire();
    if (!file_) {
        const std::string normal = normalize_path(path);
        struct stat info {};
        if (!normal.empty() && ::stat(normal.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            logf(log_level::warning, "foundation", "Not opened, not a regular file: %s",
                 normal.c_str());
        (void)close();  // nothing was opened, so nothing was written
        return false;
    }
    std::int64_t end = -1;
    if (file_seek(file_.get(), 0, SEEK_END) == 0) end = file_tell(file_.get());
    if (end < 0 || file_seek(file_.get(), 0, SEEK_SET) != 0) {
        (void)close();  // nothing was written yet
        return false;
    }
    size.set(end);
    return true;
}

bool fs_stream::seek(std::int64_t offset, int whence) {
    if (!seekable.value || !file_) return false;
    if (whence != seek_start && whence != seek_current && whence != seek_end) return false;
    const int from = whence == seek_start ? SEEK_SET : whence == seek_current ? SEEK_CUR : SEEK_END;
    const bool moved = file_seek(file_.get(), offset, from) == 0;
    const std::int64_t now = file_tell(file_.get());
    if (now >= 0) position.set(now);
    return moved;
}

std::int64_t fs_stream::read(std::span<char> buffer, std::size_t offset, std::int64_t count) {
    count = clamp_count(buffer.size(), offset, count);
    if (!file_ || count == 0) return 0;
    const auto got = static_cast<std::int64_t>(
        file_read(buffer.data() + offset, 1, static_cast<std::size_t>(count), file_.get()));
    position.set(position.value + got);
    return got;
}

std::int64_t fs_stream::write(std::span<const char> buffer, std::size_t offset,
                              std::int64_t count) {
    count = clamp_count(buffer.size(), offset, count);
    if (!file_ || count == 0) return 0;
    const auto put = static_cast<std::int64_t>(
        file_write(buffer.data() + offset, 1, static_cast<std::size_t>(count), file_.get()));
    // The position after the write (an appending write lands at the end, wherever the
    // position was); the file ends at least there.
    const std::int64_t now = file_tell(file_.get());
    const std::int64_t after = now >= 0 ? now : position.value + put;
    size.set(std::max(size.value, after));
    position.set(after);
    return put;
}

std::int64_t fs_stream::copy_to(fs_stream& target, std::int64_t count) {
    if (!file_ || !target.file_ || count <= 0) return 0;
    const std::int64_t copied = file_copy_range(file_.get(), target.file_.get(), count);
    if (copied <= 0) return 0;
    const std::int64_t read_to = file_tell(file_.get());
    position.set(read_to >= 0 ? read_to : position.value + copied);
    const std::int64_t now = file_tell(target.file_.get());
    const std::int64_t after = now >= 0 ? now : target.position.value + copied;
    target.size.set(std::max(target.size.value, after));
    target.position.set(after);
    return copied;
}

bool fs_stream::close() {
    bool reached = true;
    if (file_) {
        const bool failed_before = std::ferror(file_.get()) != 0;
        reached = file_close(file_) == 0 && !failed_before;
    }
    opened.set(false);
    writable.set(false);
    seekable.set(false);
    file_closed.fire();
    return reached;
}

}  // namespace osb
