#include "app/credential_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/secret_service_store.h"
#include "app/private_files.h"
#include "foundation/platform/xdg_dirs.h"
#include "foundation/posix_file.h"

namespace osb {

namespace {

// A password file is tiny; anything bigger is not ours.
constexpr std::size_t max_password_file = 64 * 1024;

}  // namespace

file_credential_store::file_credential_store(std::string folder) : folder_(std::move(folder)) {}

std::string file_credential_store::description() const {
    return "file " + file_path();
}

bool file_credential_store::store_password(const std::string& password) {
    return !folder_.empty() && make_private_folder(folder_) &&
           replace_private_file(file_path(), password);
}

std::optional<std::string> file_credential_store::load_password() {
    if (folder_.empty()) return std::nullopt;
    unique_fd file(::open(file_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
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
