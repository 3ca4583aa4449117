// Test helpers of the application tests: a temporary home with its XDG folders, a settings
// file written there, and a fake credential store; the recording notifier is shared with the
// server tests.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/credential_store.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/server/recording_notifier.h"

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
    bool store_digest(const std::string& digest) override {
        if (!accepts_) return false;
        kept = digest;
        return true;
    }
    std::optional<std::string> load_digest() override { return kept; }
    bool remove() override {
        if (!accepts_) return false;
        kept.reset();
        return true;
    }
    std::string description() const override { return "test store"; }
    std::optional<std::string> kept;

  private:
    bool accepts_;
};

}  // namespace osb::test
