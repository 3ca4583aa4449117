// Test helpers of the application tests: a temporary home with its XDG folders, a settings
// file written there, and fakes for the credential store and the notifier.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/credential_store.h"
#include "server/user_notifier.h"
#include "tests/foundation/folder_fixture.h"

namespace osb::test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline unsigned mode_of(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// A home folder with config and data homes, the environment pointed at them for one test.
class temp_home {
  public:
    temp_home() {
        env_.set("HOME", home_.path());
        env_.set("XDG_CONFIG_HOME", home_.path() + "/config");
        env_.set("XDG_DATA_HOME", home_.path() + "/data");
        home_.folder("config/kestrelview-server");
    }
    const std::string& path() const { return home_.path(); }
    std::string settings_path() const {
        return home_.path() + "/config/kestrelview-server/settings.ini";
    }
    std::string data_folder() const { return home_.path() + "/data/kestrelview-server"; }
    void write_settings(const std::string& text) const { write_file(settings_path(), text); }

  private:
    temp_folder home_;
    scoped_env env_;
};

class fake_store : public credential_store {
  public:
    explicit fake_store(bool accepts = true) : accepts_(accepts) {}
    bool store_password(const std::string& password) override {
        if (!accepts_) return false;
        kept = password;
        return true;
    }
    std::optional<std::string> load_password() override { return kept; }
    std::string description() const override { return "test store"; }
    std::optional<std::string> kept;

  private:
    bool accepts_;
};

class recording_notifier : public user_notifier {
  public:
    void post_user_notification(const std::string& title, const std::string& text,
                                bool sound) override {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(title, text, sound);
    }
    std::vector<std::tuple<std::string, std::string, bool>> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::tuple<std::string, std::string, bool>> posted_;
};

}  // namespace osb::test
