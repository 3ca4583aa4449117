/*
 * Keeps the MD5 digest of the server password, as 32 lowercase hex characters, in a private file
 * or in the Secret Service. file_credential_store writes the digest file and, on load, turns a
 * clear-text password file at old_file_path into a digest file. paired_credential_store puts a
 * preferred store, which may be absent, before the file store: a digest found in the file is moved
 * into the preferred store when both steps succeed. open_credential_store builds that pair from
 * the Secret Service, when one answers, and the data folder.
 */
#include "app/credential_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/secret_service_store.h"
#include "app/private_files.h"
#include "foundation/log.h"
#include "foundation/md5.h"
#include "foundation/platform/xdg_dirs.h"
#include "foundation/posix_file.h"

namespace osb {

namespace {

// A password file is tiny; anything bigger is not ours.
constexpr std::size_t max_password_file = 64 * 1024;

// The bytes of a private file of this user (a link is not followed; a widened mode is made
// 0600 again); none when it is missing, not ours or too big.
std::optional<std::string> read_private_file(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link at the path itself, and fstat on the opened descriptor
    // checks the same file that is then read.
    unique_fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        static_cast<std::size_t>(info.st_size) > max_password_file) {
        return std::nullopt;
    }
    // A mode such as 0644 is reset to 0600 before the bytes are read.
    if ((info.st_mode & 0077) != 0) ::fchmod(file.get(), 0600);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The size is checked again while reading, since the file can grow after fstat.
        if (bytes.size() > max_password_file) return std::nullopt;
    }
    return bytes;
}

bool remove_file(const std::string& path) {
    // A file that is already missing counts as removed, so removing twice succeeds both times.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

bool is_password_digest(const std::string& text) {
    // Exactly 32 characters from 0-9 and a-f: uppercase hex or a 31-character string is refused.
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

file_credential_store::file_credential_store(std::string folder) : folder_(std::move(folder)) {}

std::string file_credential_store::description() const {
    return "file " + file_path();
}

bool file_credential_store::store_digest(const std::string& digest) {
    // An empty folder means no data home was found, and nothing is written.
    if (folder_.empty() || !is_password_digest(digest) || !make_private_folder(folder_) ||
        !replace_private_file(file_path(), digest)) {
        return false;
    }
    // The clear-text file is removed only after the digest file is written, so a failed write
    // never loses both.
    remove_file(old_file_path());
    return true;
}

std::optional<std::string> file_credential_store::load_digest() {
    if (folder_.empty()) return std::nullopt;
    if (std::optional<std::string> digest = read_private_file(file_path())) {
        // A file that exists but holds something else gives none, and the old clear-text file is
        // then not consulted.
        if (!is_password_digest(*digest)) {
            osb::log(osb::log_level::warning, "app",
                     "The " + description() + " does not hold a password digest; it is ignored");
            return std::nullopt;
        }
        remove_file(old_file_path());  // a clear-text file left beside it is stale
        return digest;
    }
    // Reached only when no readable digest file exists; the old file is read with the same
    // ownership, type and size checks.
    std::optional<std::string> clear = read_private_file(old_file_path());
    if (!clear) return std::nullopt;
    std::string digest = md5_hex(*clear);
    if (store_digest(digest)) {
        osb::log(osb::log_level::info, "app",
                 "The clear-text password file " + old_file_path() +
                     " was replaced by its digest in " + file_path());
    } else {
        osb::log(osb::log_level::warning, "app",
                 "The clear-text password file " + old_file_path() +
                     " could not be replaced by its digest");
    }
    // The digest is returned even when saving it failed, so the password still works for this run.
    return digest;
}

bool file_credential_store::remove() {
    if (folder_.empty()) return true;
    bool digest_gone = remove_file(file_path());
    // The digest file is removed on its own line first, so its removal is never skipped; true only
    // when neither file remains.
    return remove_file(old_file_path()) && digest_gone;
}

paired_credential_store::paired_credential_store(std::unique_ptr<credential_store> preferred,
                                                 std::unique_ptr<credential_store> file)
    : preferred_(std::move(preferred)), file_(std::move(file)) {}

std::string paired_credential_store::description() const {
    return in_use().description();
}

bool paired_credential_store::store_digest(const std::string& digest) {
    if (!in_use().store_digest(digest)) {
        osb::log(osb::log_level::warning, "app",
                 "The server password could not be saved in the " + in_use().description());
        return false;
    }
    // With a preferred store, the file copy is removed after saving; otherwise load_digest would
    // later find that older file digest and move it over the new one.
    if (preferred_ && !file_->remove()) {
        osb::log(
            osb::log_level::warning, "app",
            "The older password item in the " + file_->description() + " could not be removed");
    }
    osb::log(osb::log_level::info, "app",
             "The server password is saved in the " + in_use().description());
    return true;
}

std::optional<std::string> paired_credential_store::load_digest() {
    // The file is asked first even when a preferred store exists; the preferred store is asked
    // only when the file has nothing.
    std::optional<std::string> digest = file_->load_digest();
    if (digest && preferred_) {
        // Saved while the Secret Service did not answer: the newer item; it moves there now.
        if (preferred_->store_digest(*digest) && file_->remove()) {
            osb::log(osb::log_level::info, "app",
                     "The server password was moved from the " + file_->description() + " to the " +
                         preferred_->description());
        } else {
            osb::log(osb::log_level::warning, "app",
                     "The server password could not be moved from the " + file_->description() +
                         " to the " + preferred_->description() + "; the file is used");
            return digest;
        }
    }
    if (!digest && preferred_) digest = preferred_->load_digest();
    osb::log(osb::log_level::info, "app",
             std::string(digest ? "The server password is kept in the "
                                : "No server password is set; it will be kept in the ") +
                 in_use().description());
    return digest;
}

bool paired_credential_store::remove() {
    // The file store is cleared first and alone, so a failing preferred store cannot skip it; true
    // only when every present store is cleared.
    bool file_gone = file_->remove();
    return (!preferred_ || preferred_->remove()) && file_gone;
}

std::string credential_folder() {
    std::string data = platform::xdg_data_home(platform::home_folder());
    // Without a data home the folder is empty, which file_credential_store treats as nowhere to
    // keep the password.
    if (data.empty()) return {};
    return data + "/kestrelview-server";
}

std::unique_ptr<credential_store> open_credential_store() {
    // A null result means no Secret Service answered; the pair then has no preferred store and
    // load_digest reads only the file.
    std::unique_ptr<credential_store> secret = platform::open_secret_service_store();
    if (!secret) {
        osb::log(osb::log_level::info, "app",
                 "No Secret Service answers: the server password is kept in a private file");
    }
    return std::make_unique<paired_credential_store>(
        std::move(secret), std::make_unique<file_credential_store>(credential_folder()));
}

}  // namespace osb
