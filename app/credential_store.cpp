#include "app/credential_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/secret_service_store.h"
#include "foundation/file_ops.h"
#include "foundation/platform/xdg_dirs.h"

namespace osb {

namespace {

// A password file is tiny; anything bigger is not ours.
constexpr std::size_t max_password_file = 64 * 1024;

class fd_guard {
  public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0) ::close(fd_);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }
    // Closes now and tells whether that worked.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// The folder exists as a real folder of ours with the mode 0700.
bool private_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    return (info.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

file_credential_store::file_credential_store(std::string folder) : folder_(std::move(folder)) {}

std::string file_credential_store::description() const {
    return "file " + file_path();
}

bool file_credential_store::store_password(const std::string& password) {
    if (folder_.empty()) return false;
    // Its parent may be missing in a fresh home (~/.local/share).
    std::string parent = folder_.substr(0, folder_.rfind('/'));
    if (!parent.empty()) make_folders(parent);
    if (!private_folder(folder_)) return false;
    std::string temporary = file_path() + ".XXXXXX";
    fd_guard file(::mkstemp(temporary.data()));  // created 0600
    if (file.get() < 0) return false;
    const char* data = password.data();
    std::size_t left = password.size();
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = ::write(file.get(), data, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ok = ok && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    ok = ok && ::rename(temporary.c_str(), file_path().c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

std::optional<std::string> file_credential_store::load_password() {
    if (folder_.empty()) return std::nullopt;
    fd_guard file(::open(file_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        static_cast<std::size_t>(info.st_size) > max_password_file) {
        return std::nullopt;
    }
    // Keep it private even when someone widened the mode.
    if ((info.st_mode & 0077) != 0) ::fchmod(file.get(), 0600);
    std::string password;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        password.append(buffer, static_cast<std::size_t>(n));
        if (password.size() > max_password_file) return std::nullopt;
    }
    return password;
}

std::string credential_folder() {
    std::string data = platform::xdg_data_home(platform::home_folder());
    if (data.empty()) return {};
    return data + "/kestrelview-server";
}

std::unique_ptr<credential_store> open_credential_store() {
    if (auto secret = platform::open_secret_service_store()) return secret;
    return std::make_unique<file_credential_store>(credential_folder());
}

}  // namespace osb
