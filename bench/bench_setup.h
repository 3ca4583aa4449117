// Setting up a benchmark run: its counts and texts from the command line, a scratch folder of
// its own that goes with everything in it when the run ends, and the way a run stops on a
// failure.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace bench {

// The count after `name` among the command line's NAME VALUE pairs (the last one given), at
// least 1; `fallback` when it is not given.
inline int count_option(int argc, char** argv, std::string_view name, int fallback) {
    for (int i = 1; i + 1 < argc; i += 2)
        if (argv[i] == name) fallback = std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

// The text after `name` among the command line's NAME VALUE pairs (the last one given);
// `fallback` when it is not given.
inline std::string text_option(int argc, char** argv, std::string_view name,
                               std::string fallback) {
    for (int i = 1; i + 1 < argc; i += 2)
        if (argv[i] == name) fallback = argv[i + 1];
    return fallback;
}

// A new folder NAME-XXXXXX in the temporary folder, removed with its contents when the object
// goes; its path is empty when it could not be made.
class scratch_folder {
  public:
    explicit scratch_folder(const std::string& name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~scratch_folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Says on the error output why the run stops and gives its exit status.
inline int stop(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

}  // namespace bench
