// The names of the hidden temporaries that every writer of files puts beside its target (a new
// file's contents before they take the target's name, a copy in progress, an upload): made in
// one place, so that every one of them is a name the target's volume takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace osb {

// The longest name the volume of the folder takes, in bytes: what the volume reports, but never
// more than 255, since FAT, exFAT and NTFS count their 255 in UTF-16 units, which a name of 255
// UTF-8 bytes never exceeds.
std::size_t longest_name_in(const std::string& folder);

// The name cut to at most `most` bytes, never inside a UTF-8 character.
std::string_view cut_at_character(std::string_view name, std::size_t most);

// `count` random letters and digits (lower case).
std::string random_letters(std::size_t count);

// A hidden temporary's path beside target (a path, or a url whose last component is the name):
// ".", the target's name, ".", tag and `random` random letters; the target's name is cut at a
// character boundary so that the whole name stays within `longest` bytes (longest_name_in the
// target's folder when 0). With `with_name` false the name is ".", tag and the letters alone.
std::string temporary_path_beside(std::string_view target, std::string_view tag, std::size_t random,
                                  bool with_name = true, std::size_t longest = 0);

}  // namespace osb
