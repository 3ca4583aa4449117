// Where the server password is kept: the desktop's Secret Service when one answers, else a
// private file. One password item; its absence means an empty password.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace osb {

class credential_store {
  public:
    virtual ~credential_store() = default;
    // Stores the password, replacing the one kept before. True when the store took it.
    virtual bool store_password(const std::string& password) = 0;
    // The password kept; none when there is none or the store cannot be read.
    virtual std::optional<std::string> load_password() = 0;
    // What the store is, for the log ("Secret Service", "file <path>"); never the password.
    virtual std::string description() const = 0;
};

// A 0600 file "server-password" in a 0700 folder (created when missing; its mode is made 0700
// when it already exists).
class file_credential_store : public credential_store {
  public:
    explicit file_credential_store(std::string folder);
    bool store_password(const std::string& password) override;
    std::optional<std::string> load_password() override;
    std::string description() const override;
    std::string file_path() const { return folder_ + "/server-password"; }

  private:
    std::string folder_;
};

// $XDG_DATA_HOME/kestrelview-server ("" when no home folder is known).
std::string credential_folder();

// The Secret Service store when a session bus is there and the service answers, else the file
// store in credential_folder().
std::unique_ptr<credential_store> open_credential_store();

}  // namespace osb
