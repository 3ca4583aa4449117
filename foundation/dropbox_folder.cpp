// The Dropbox folder lookup.
#include "foundation/dropbox_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "dropbox";

// Maps one character to its 6-bit value. The '=' padding maps to 0 rather than failing, and -1
// marks anything outside the alphabet, which the decoder turns into none.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

// The last line of the file, read whole, without its line feed: a line feed at the very end
// starts no empty last line. None when the file cannot be read.
std::optional<std::string> read_last_line(const std::string& path) {
    // The file is read in 64 KiB blocks, so besides the block only the current line and the last
    // complete line are held in memory, whatever the file's size.
    const unique_fd file = open_regular_descriptor(path);
    if (!file) return std::nullopt;
    std::string last;
    std::string current;
    bool ended = true;  // the text read so far ends with a line feed (or is empty)
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        // A read interrupted by a signal is retried; any other read error makes the whole result
        // none.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = block[static_cast<std::size_t>(i)];
            if (c == '\n') {
                // Swapping hands the finished line to last without copying it; current is then
                // cleared for the next line.
                last.swap(current);
                current.clear();
                ended = true;
            } else {
                current.push_back(c);
                ended = false;
            }
        }
    }
    // Example: "a\nb\n" ends with ended true and returns last, "b"; "a\nb" returns current, "b";
    // an empty file returns "".
    return ended ? last : current;
}

std::string user_home() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, a missing entry or no home directory gives "", and the lookup built from it
    // then has no settings path.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

}  // namespace

std::optional<std::string> decode_dropbox_base64(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = base64_value(text[i + static_cast<std::size_t>(k)]);
            if (v[k] < 0) return std::nullopt;
        }
        // Four 6-bit values form 24 bits, which are cut into three bytes: the values 19, 22, 5 and
        // 46 give the bytes 77, 97 and 110.
        const char bytes[3] = {static_cast<char>((v[0] << 2) | (v[1] >> 4)),
                               static_cast<char>(((v[1] & 0xF) << 4) | (v[2] >> 2)),
                               static_cast<char>(((v[2] & 0x3) << 6) | v[3])};
        // Dropping zero bytes keeps '=' padding out of the result: the values 19, 16, 0 and 0 give
        // 77, 0 and 0, and only 77 is kept.
        for (char b : bytes)
            if (b != 0) out.push_back(b);
    }
    // The characters of a last incomplete group are not decoded, but must still be valid.
    for (std::size_t i = text.size() - text.size() % 4; i < text.size(); ++i)
        if (base64_value(text[i]) < 0) return std::nullopt;
    return out;
}

dropbox_lookup::dropbox_lookup(std::string_view home) {
    if (!home.empty()) host_db_path_ = std::string(home) + "/.dropbox/host.db";
}

bool dropbox_lookup::has_dropbox() const {
    return !host_db_path_.empty() && file_exists(host_db_path_);
}

std::string dropbox_lookup::folder() {
    // A folder once found is returned without reading the file again, even if the file has changed
    // since.
    if (!folder_.empty()) return folder_;
    if (!has_dropbox()) return {};
    const std::optional<std::string> line = read_last_line(host_db_path_);
    if (!line) {
        logf(log_level::warning, subsystem, "%s: cannot be read", host_db_path_.c_str());
        return {};
    }
    std::optional<std::string> decoded = decode_dropbox_base64(*line);
    if (!decoded) {
        logf(log_level::warning, subsystem, "%s: the folder line is not Base64",
             host_db_path_.c_str());
        return {};
    }
    folder_ = std::move(*decoded);
    return folder_;
}

namespace {

dropbox_lookup& process_lookup() {
    // The function-local static is built on first use, so the home folder is looked up once per
    // process.
    static dropbox_lookup lookup(user_home());
    return lookup;
}

}  // namespace

const std::string& dropbox_host_db_path() {
    return process_lookup().host_db_path();
}
bool has_dropbox() {
    return process_lookup().has_dropbox();
}
std::string dropbox_folder() {
    return process_lookup().folder();
}

}  // namespace osb
