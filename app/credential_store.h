// Where the server password's digest is kept: the desktop's Secret Service when one answers,
// else a private file; one of the two at a time. Only the digest the access token is formed
// from (md5_hex of the password) is ever stored; a clear-text password left by an older
// version is turned into its digest when it is first read.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace osb {

// Whether the text is a password digest as stored: 32 lower-case hexadecimal digits.
[[nodiscard]] bool is_password_digest(const std::string& text);

class credential_store {
  public:
    virtual ~credential_store() = default;
    // Stores the digest, replacing what was kept before. True when the store took it.
    [[nodiscard]] virtual bool store_digest(const std::string& digest) = 0;
    // The digest kept; none when there is none or the store cannot be read. An old clear-text
    // item is replaced by its digest on the way.
    [[nodiscard]] virtual std::optional<std::string> load_digest() = 0;
    // Removes every item of this store; true when none is left.
    [[nodiscard]] virtual bool remove() = 0;
    // What the store is, for the log ("the Secret Service", "the file <path>"); never a secret.
    virtual std::string description() const = 0;
};

// A 0600 file "server-password-digest" in a 0700 folder (created when missing; its mode is made
// 0700 when it already exists). The clear-text file "server-password" of older versions is
// read once, replaced by the digest file and removed.
class file_credential_store : public credential_store {
  public:
    explicit file_credential_store(std::string folder);
    [[nodiscard]] bool store_digest(const std::string& digest) override;
    [[nodiscard]] std::optional<std::string> load_digest() override;
    [[nodiscard]] bool remove() override;
    std::string description() const override;
    std::string file_path() const { return folder_ + "/server-password-digest"; }
    std::string old_file_path() const { return folder_ + "/server-password"; }

  private:
    std::string folder_;
};

// The two stores as one: `preferred` (the Secret Service; may be null when none answers) and
// the file. A save goes to the preferred store when there is one and removes the file; without
// it the file is written. Every save to the Secret Service removes the file, so a file that is
// there is the newer item: it wins at load and is moved into the Secret Service when that
// answers. The log names the store in use.
class paired_credential_store : public credential_store {
  public:
    paired_credential_store(std::unique_ptr<credential_store> preferred,
                            std::unique_ptr<credential_store> file);
    [[nodiscard]] bool store_digest(const std::string& digest) override;
    [[nodiscard]] std::optional<std::string> load_digest() override;
    [[nodiscard]] bool remove() override;
    std::string description() const override;

  private:
    credential_store& in_use() const { return preferred_ ? *preferred_ : *file_; }

    std::unique_ptr<credential_store> preferred_;
    std::unique_ptr<credential_store> file_;
};

// $XDG_DATA_HOME/kestrelview-server ("" when no home folder is known).
std::string credential_folder();

// The Secret Service store when a session bus is there and the service answers, paired with
// the file store in credential_folder().
std::unique_ptr<credential_store> open_credential_store();

}  // namespace osb
