// File names at the edge of what the volumes photos live on take: 201 bytes of UTF-8 before the
// extension, in characters of two and three bytes, and a name of ASCII letters a few bytes short
// of the 255 every volume takes. Each is a plain name on ext4, exFAT and NTFS.
#pragma once

#include <string>
#include <vector>

namespace osb::test {

struct long_name {
    const char* what;
    std::string stem;  // the name without its extension
};

inline std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Stems for names with a four-byte extension (".jpg", ".CR2", ".txt").
inline std::vector<long_name> long_stems() {
    return {
        {"67 CJK characters (201 bytes)", repeated("\xE5\x86\x99", 67)},
        {"a and 100 e-acute (201 bytes)", "a" + repeated("\xC3\xA9", 100)},
        {"250 ASCII letters", std::string(250, 'n')},
    };
}

}  // namespace osb::test
