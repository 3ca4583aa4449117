/*
 * Reads the Linux mount table and turns it into mount_entry records. read_mount_table copies the
 * current reader under reader_mutex, gets the table text from it or from /proc/self/mountinfo, and
 * passes the text to parse_mountinfo. parse_mountinfo splits each line into space-separated
 * fields, finds the "-" separator and unescapes the mount point and source. is_user_visible_mount
 * is a separate filter on mount points. The reader is the only shared state, and both the setter
 * and read_mount_table take the mutex to reach it.
 */
#include "foundation/platform/mounts.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <mutex>

#include "foundation/file_stdio.h"

namespace osb::platform {
namespace {

std::mutex reader_mutex;
mount_table_reader current_reader;  // empty: read /proc/self/mountinfo

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

// Runs of spaces count as one separator, and no empty fields are made: "a  b " gives {"a", "b"}.
// Only spaces separate fields; tabs stay inside them.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Matches whole components only: with folder "/mnt", "/mnt" and "/mnt/usb" match, while "/mntx"
// does not.
bool lies_at_or_below(std::string_view path, std::string_view folder) {
    if (path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

// The "major:minor" field as a device number; 0 when it is not one.
dev_t device_number(std::string_view field) {
    // Both parts must be digits and fill their side of the colon: "8:1" gives makedev(8, 1), while
    // "8", ":1" and "8:1x" give 0.
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return 0;
    unsigned major_part = 0, minor_part = 0;
    const char* const end = field.data() + field.size();
    const auto [after_major, major_error] =
        std::from_chars(field.data(), field.data() + colon, major_part);
    const auto [after_minor, minor_error] =
        std::from_chars(field.data() + colon + 1, end, minor_part);
    if (major_error != std::errc() || after_major != field.data() + colon ||
        minor_error != std::errc() || after_minor != end)
        return 0;
    return makedev(major_part, minor_part);
}

}  // namespace

std::string unescape_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs a backslash and three octal digits, all inside the field. "\040" gives
        // 0*64 + 4*8 + 0 = 32, a space. A value above 0xff, such as "\777" = 511, is copied as the
        // literal backslash and digits.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
            is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xff) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<mount_entry> parse_mountinfo(std::string_view text) {
    // Each line: id parent major:minor root mount-point options [optional fields...] - type
    // source super-options
    std::vector<mount_entry> table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> fields = split_fields(text.substr(start, end - start));
        // When the last line has no newline, end is text.size() and start becomes size + 1, which
        // ends the loop. A trailing newline leaves start at size, so no empty line is parsed.
        // Blank lines give no fields and fail the check below.
        start = end + 1;

        // The first six fields (id, parent, major:minor, root, mount point, options) are fixed, so
        // the search for "-" starts after them and skips any optional fields. In "36 35 98:0 /
        // /mnt rw master:1 - ext4 /dev/sda1 rw", the separator is field 7, the type is field 8 and
        // the source is field 9.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (separator + 2 >= fields.size()) continue;  // no "-" or no type and source after it
        std::string mount_point = unescape_mount_field(fields[4]);
        // Because separator is at least 6, fields[4] exists here. Mount points that are empty or
        // do not start with "/" are dropped.
        if (mount_point.empty() || mount_point[0] != '/') continue;
        table.push_back(mount_entry{std::move(mount_point), std::string(fields[separator + 1]),
                                    unescape_mount_field(fields[separator + 2]),
                                    device_number(fields[2])});
    }
    return table;
}

bool is_user_visible_mount(std::string_view mount_point) {
    if (!lies_at_or_below(mount_point, "/media") && !lies_at_or_below(mount_point, "/run/media") &&
        !lies_at_or_below(mount_point, "/mnt")) {
        return false;
    }
    // A slash is always found, since each accepted folder starts with "/". For "/media/u/.cache"
    // the last component is ".cache", so the result is false. For "/mnt/" the component is empty
    // and the result is true.
    std::size_t slash = mount_point.rfind('/');
    return mount_point.substr(slash + 1, 1) != ".";
}

void set_mount_table_reader(mount_table_reader reader) {
    std::lock_guard lock(reader_mutex);
    current_reader = std::move(reader);
}

// The reader is copied under the lock and called after the lock is released. A slow reader
// therefore does not hold up set_mount_table_reader, and a reader that calls it does not deadlock
// on the non-recursive mutex.
std::vector<mount_entry> read_mount_table() {
    mount_table_reader reader;
    {
        std::lock_guard lock(reader_mutex);
        reader = current_reader;
    }
    // A nullopt from either source gives an empty table, the same result as an empty file.
    std::optional<std::string> text = reader ? reader() : read_whole_file("/proc/self/mountinfo");
    if (!text) return {};
    return parse_mountinfo(*text);
}

}  // namespace osb::platform
