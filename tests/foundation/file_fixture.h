// Test helpers for the file operation tests, beside the temporary folder of folder_fixture.h.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/foundation/folder_fixture.h"

namespace osb::test {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether anything, a dangling link included, is at the path.
inline bool exists_no_follow(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace osb::test
