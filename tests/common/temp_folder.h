// A temporary folder for a test, removed with everything in it when the test ends (unreadable
// folders inside made removable first), and files and folders made inside it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace osb::test {

class temp_folder {
  public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~temp_folder() {
        std::error_code ignored;
        if (!path_.empty()) {
            // Make unreadable folders removable again before removing the tree.
            for (auto it = std::filesystem::recursive_directory_iterator(
                     path_, std::filesystem::directory_options::skip_permission_denied, ignored);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
                if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
                }
            }
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(path_, ignored);
        }
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Makes a file (and its missing parent folders) at a relative path.
    std::string file(const std::string& relative, const std::string& content = "x") const {
        std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    // Makes a file of the bytes at a relative path (its folder must exist).
    std::string write(const std::string& relative, std::span<const std::uint8_t> content) const {
        std::string full = *this / relative;
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        return full;
    }
    // Makes a folder (and its missing parents) at a relative path.
    std::string folder(const std::string& relative) const {
        std::string full = *this / relative;
        std::filesystem::create_directories(full);
        return full;
    }

  private:
    std::string path_;
};

}  // namespace osb::test
