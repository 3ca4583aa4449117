/*
 * Names, sizes and checks the on-disk cache of image copies. A cache path is the root, a
 * size-bucket folder, a folder made from the source path, and the name with ".jpg". Remote names
 * escape the user and the url path so that different sources stay different. fitted_cache_name
 * shortens any part that passes the volume's name limit by keeping a head plus a digest.
 * stamp_cache_copy ties a copy to its source with a JPEG comment placed right after the start
 * marker; cache_copy_source reads it back, and cache_copy_serves compares it with the source's
 * current stat identity.
 */
#include "desktop/import_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>

#include "desktop/landed_file.h"
#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"
#include "foundation/sha256.h"
#include "foundation/standard_folders.h"
#include "foundation/url.h"

namespace osb {

namespace {

constexpr std::string_view cache_root_name = "/ZENTA.Cache";
// Each bucket takes the sizes up to its own number plus this margin.
constexpr int bucket_margin = 32;
// bucket_of scans these in ascending order, so the first bucket that fits wins.
constexpr int buckets[] = {128, 256, 512, 1024, 2048};

// The bucket of one size: 0 for 0 and for sizes above the last bucket's limit.
int bucket_of(int size) {
    // Example: 160 fits 128 (128 plus the margin of 32), 161 goes to 256, and 2081 and above give
    // 0, the same as size 0.
    if (size == 0) return 0;
    for (int bucket : buckets) {
        if (size <= bucket + bucket_margin) return bucket;
    }
    return 0;
}

// What a file name may take when the longest name is `longest`: room is left for the bytes its
// temporary adds while it is written.
std::size_t file_name_room(std::size_t longest) {
    // Example: a name limit no larger than landed_file_name_overhead leaves 0.
    return longest > landed_file_name_overhead ? longest - landed_file_name_overhead : 0;
}

constexpr std::size_t default_name_max = 255;
// A fitted name: its head, this mark, so many hexadecimal digits of its digest, its extension.
constexpr std::string_view fitted_mark = "%~";
constexpr std::size_t digest_digits = 32;
constexpr std::size_t longest_kept_extension = 16;

// A float truncated toward zero into an int, held to the int range.
int truncate_to_int(float value) {
    // NaN fails both comparisons, and value != value holds only for NaN, which gives 0. INT_MAX as
    // a float is 2147483648, so any value below it converts without overflow.
    if (!(value > static_cast<float>(INT_MIN))) return value != value ? 0 : INT_MIN;
    if (!(value < static_cast<float>(INT_MAX))) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

void get_cache_folder(std::string& out) {
    std::string caches;
    (void)caches_folder(caches);
    // Without a Caches folder there is no cache: an empty root makes no path at the disk's top.
    out = caches.empty() ? std::string() : caches + std::string(cache_root_name);
}

void clear_cache_folder() {
    std::string root;
    get_cache_folder(root);
    // remove_folder_tree is always true; what stays is only cache.
    if (!root.empty()) (void)remove_folder_tree(root);
}

int cache_size_bucket(int width, int height) {
    // The larger side picks the bucket: 300 by 200 gives 512, because 300 passes 256 + 32.
    const int larger = width > height ? width : height;
    return bucket_of(larger);
}

std::string cache_bucket_folder(int size) {
    const int bucket = bucket_of(size);
    // Size 0 and sizes past the last bucket share the folder "full".
    return bucket == 0 ? std::string("full") : std::to_string(bucket);
}

void make_cache_file_name(std::string_view root, int size, std::string_view source_path,
                          std::string& out) {
    std::string folder;
    std::string name;
    // Only the folder part is flattened: separators and url characters become "_". The name keeps
    // its characters.
    split_path(source_path, folder, name);
    for (char& c : folder) {
        if (c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c == ':') c = '_';
    }
    out.assign(root);
    out += '/';
    out += cache_bucket_folder(size);
    out += '/';
    out += folder;
    out += '/';
    out += name;
    out += ".jpg";
}

void flatten_path_separators(std::string_view path, std::string& out) {
    out.assign(path);
    for (char& c : out) {
        if (c == '/' || c == '\\') c = '_';
    }
}

void fit_size(int width, int height, int size, int& out_width, int& out_height) {
    // Any side that is not positive, or a negative size, gives 0 by 0. Size 0 keeps the full size.
    if (width <= 0 || height <= 0 || size < 0) {
        out_width = 0;
        out_height = 0;
        return;
    }
    if (size == 0) {
        out_width = width;
        out_height = height;
        return;
    }
    const int larger = width > height ? width : height;
    // Example: 2000 by 1000 fitted to 500 gives a factor of 0.25, which makes 500 by 250.
    const float factor = static_cast<float>(size) / static_cast<float>(larger);
    out_width = truncate_to_int(static_cast<float>(width) * factor);
    out_height = truncate_to_int(factor * static_cast<float>(height));
}

namespace {

// Appends the text with "/" made "_" and each stand-in or separator escaped as %XX.
void append_escaped(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Example: "a_b/c:d" becomes "a%5Fb_c%3Ad". "_" itself is escaped because "/" turns into it,
    // so "a/b" and "a_b" give different text.
    for (unsigned char c : text) {
        if (c == '/') {
            out += '_';
        } else if (c == '_' || c == '%' || c == '\\' || c == '@' || c == '?' || c == '#' ||
                   c == ':') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string remote_cache_name(std::string_view user, std::string_view url_path) {
    std::string out;
    out.reserve(user.size() + url_path.size() + 8);
    append_escaped(user, out);
    // Every "@" inside the two parts is escaped, so this is the only bare "@" in the result.
    out += '@';
    append_escaped(url_path, out);
    return out;
}

void make_remote_cache_file_name(std::string_view root, int size, std::string_view user,
                                 std::string_view url_path, std::string& out) {
    // A path without "/" makes the whole path the name and leaves the folder empty.
    const std::size_t slash = url_path.find_last_of('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : url_path.substr(0, slash);
    const std::string_view name =
        slash == std::string_view::npos ? url_path : url_path.substr(slash + 1);
    const std::size_t longest = cache_name_max(root);
    out.assign(root);
    out += '/';
    out += cache_bucket_folder(size);
    out += '/';
    // The folder may use the whole name limit; the file name leaves room for the temporary's extra
    // bytes.
    out += fitted_cache_name(remote_cache_name(user, folder), longest);
    out += '/';
    out += fitted_cache_name(std::string(name) + ".jpg", file_name_room(longest));
}

std::size_t cache_name_max(std::string_view root) {
    std::string folder(root);
    for (;;) {
        // pathconf fails on a folder that does not exist yet, so the loop drops the last part
        // until it reaches one that does. A root with no "/" left ends with 255.
        const long longest = ::pathconf(folder.empty() ? "/" : folder.c_str(), _PC_NAME_MAX);
        if (longest > 0) return static_cast<std::size_t>(longest);
        // A folder not made yet: its volume is most likely the nearest one above's.
        const std::size_t slash = folder.find_last_of('/');
        if (folder.empty() || slash == std::string::npos) return default_name_max;
        folder.resize(slash);
    }
}

std::size_t cache_file_name_max(std::string_view root) {
    return file_name_room(cache_name_max(root));
}

std::string fitted_cache_name(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    // Example: limit 60 and a 100-byte name ending in ".jpg": "%~" and 32 digest digits take 34
    // bytes, the extension 4, leaving a head of 22 bytes.
    const std::string digest = sha256_hex(sha256(name)).substr(0, digest_digits);
    std::string_view extension;
    const std::size_t dot = name.find_last_of('.');
    // An extension is kept only when it is at most 16 bytes from the last "." and holds no "_" or
    // "%".
    if (dot != std::string_view::npos && name.size() - dot <= longest_kept_extension &&
        name.find_first_of("_%", dot) == std::string_view::npos)
        extension = name.substr(dot);
    const std::size_t mark_and_digest = fitted_mark.size() + digest.size();
    if (limit < mark_and_digest + extension.size()) extension = {};
    // Below 34 bytes there is no room for the mark, so only the first digest digits are returned.
    if (limit < mark_and_digest) return digest.substr(0, limit);
    std::size_t head = limit - mark_and_digest - extension.size();
    // Whole characters: not into a UTF-8 sequence; whole escapes: not into a "%XX".
    while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80) --head;
    // A cut one or two bytes after a "%" would split an escape, so the head backs up to before
    // that "%".
    if (head >= 1 && name[head - 1] == '%')
        head -= 1;
    else if (head >= 2 && name[head - 2] == '%')
        head -= 2;
    std::string out(name.substr(0, head));
    out += fitted_mark;
    out += digest;
    out += extension;
    return out;
}

bool is_local_location(std::string_view url) {
    const std::string scheme = url_scheme(url);
    // A plain path has no "://"; a ":" in its name makes no scheme of it.
    if (url.find("://") == std::string_view::npos) return true;
    return scheme.empty() || scheme == url_scheme_file;
}

std::optional<timespec> file_modification_time(const std::string& path) {
    struct stat info;
    // A path that stat cannot reach gives nothing.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

bool source_identity::operator==(const source_identity& other) const {
    // The ctime is compared too, so a file rewritten in place differs even when its size and mtime
    // were restored.
    return size == other.size && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<source_identity> read_source_identity(const std::string& path) {
    struct stat info;
    // Only regular files have an identity; folders and other kinds give nothing.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    source_identity id;
    id.size = info.st_size;
    id.inode = info.st_ino;
    id.modified = info.st_mtim;
    id.changed = info.st_ctim;
    return id;
}

namespace {

// The comment's text: a tag, then size, inode and the two times as seconds and nanoseconds,
// then the length of the bytes after the comment.
constexpr std::string_view identity_tag = "kv-source ";
// snprintf never writes past this buffer; a longer text would be cut short.
constexpr std::size_t longest_identity_comment = 160;

std::string identity_text(const source_identity& id, std::uint64_t rest) {
    char text[longest_identity_comment];
    std::snprintf(text, sizeof text, "%.*s%lld %llu %lld %ld %lld %ld %llu",
                  static_cast<int>(identity_tag.size()), identity_tag.data(),
                  static_cast<long long>(id.size), static_cast<unsigned long long>(id.inode),
                  static_cast<long long>(id.modified.tv_sec), id.modified.tv_nsec,
                  static_cast<long long>(id.changed.tv_sec), id.changed.tv_nsec,
                  static_cast<unsigned long long>(rest));
    return text;
}

}  // namespace

std::vector<std::uint8_t> stamp_cache_copy(std::span<const std::uint8_t> jpeg,
                                           const source_identity& source) {
    // Bytes that do not start with the JPEG start marker FF D8 are returned unstamped.
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
    // rest counts the bytes after the original FF D8; cache_copy_source checks it against the file
    // size.
    const std::string text = identity_text(source, jpeg.size() - 2);
    const std::size_t length = text.size() + 2;  // the length counts its own two bytes
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + length + 2);
    // FF D8, then a comment segment FF FE with a big-endian length that covers the text and its
    // own two bytes, then the rest of the original JPEG.
    out.insert(out.end(), {0xFF, 0xD8, 0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::optional<source_identity> cache_copy_source(const std::string& cache_path) {
    unique_fd fd(::open(cache_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Up to 166 bytes are read: enough for the marker, the segment header and the longest comment.
    // EINTR retries; end of file or an error stops the loop.
    unsigned char head[6 + longest_identity_comment];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < 6 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != 0xFE)
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(head[4]) << 8 | head[5];
    // Example: a 60-byte text gives length 62, so at least 66 bytes must have been read.
    if (length < 2 || 4 + length > got) return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(head + 6), length - 2);
    if (!text.starts_with(identity_tag)) return std::nullopt;
    long long size = 0, modified_sec = 0, changed_sec = 0;
    unsigned long long inode = 0, rest = 0;
    long modified_nsec = 0, changed_nsec = 0;
    int used = 0;
    // %n records how many characters were consumed, so any text after the seventh number makes the
    // comment refused.
    if (std::sscanf(text.c_str() + identity_tag.size(), "%lld %llu %lld %ld %lld %ld %llu%n", &size,
                    &inode, &modified_sec, &modified_nsec, &changed_sec, &changed_nsec, &rest,
                    &used) != 7 ||
        identity_tag.size() + static_cast<std::size_t>(used) != text.size())
        return std::nullopt;
    // The copy holds exactly the start marker, the comment and the bytes it counts.
    const std::uint64_t head_length = 4 + length;
    // The first test keeps the sum from overflowing. A copy cut short or grown since it was
    // stamped fails the size match.
    if (rest > std::numeric_limits<std::uint64_t>::max() - head_length ||
        static_cast<std::uint64_t>(info.st_size) != head_length + rest)
        return std::nullopt;
    source_identity id;
    id.size = size;
    id.inode = inode;
    id.modified = {static_cast<time_t>(modified_sec), modified_nsec};
    id.changed = {static_cast<time_t>(changed_sec), changed_nsec};
    return id;
}

bool cache_copy_serves(const std::string& cache_path,
                       const std::optional<source_identity>& source_now) {
    // No current identity means the source is gone or is not a regular file, so no copy serves.
    if (!source_now) return false;
    const std::optional<source_identity> copy = cache_copy_source(cache_path);
    return copy && *copy == *source_now;
}

bool write_flushed(int fd, std::span<const std::uint8_t> bytes) {
    if (!write_all(fd, bytes.data(), bytes.size())) return false;
    // fsync is retried on EINTR. Any other failure gives false even though the bytes were written.
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace osb
