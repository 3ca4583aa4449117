// Finding the folder the Dropbox client synchronises, from the client's settings file
// ~/.dropbox/host.db, whose last line holds the folder's path in Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osb {

// One lookup under a home folder, keeping the folder once found. Not thread-safe.
class dropbox_lookup {
  public:
    // An empty home has no settings file.
    explicit dropbox_lookup(std::string_view home);

    // home + "/.dropbox/host.db"; "" for an empty home.
    const std::string& host_db_path() const { return host_db_path_; }
    // Whether the settings file exists.
    [[nodiscard]] bool has_dropbox() const;
    // The Dropbox folder: kept once found; "" while the settings file is missing, unreadable
    // or holds no valid Base64 (nothing is kept then, and the next call looks again).
    std::string folder();

  private:
    std::string host_db_path_;
    std::string folder_;
};

// The decoded bytes of a Base64 text (A-Z, a-z, 0-9, "+", "/"; "=" counts as 0), groups of
// four into three bytes, a last incomplete group left out, zero bytes dropped. None when a
// character is outside the alphabet.
[[nodiscard]] std::optional<std::string> decode_dropbox_base64(std::string_view text);

// The process-wide lookup under the home of the real user (from the user database; none
// without an entry).
const std::string& dropbox_host_db_path();
[[nodiscard]] bool has_dropbox();
std::string dropbox_folder();

}  // namespace osb
