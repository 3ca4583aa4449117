// Hidden temporary names that fit their volume.
#include "foundation/temporary_names.h"

#include <unistd.h>

#include <algorithm>
#include <random>

namespace osb {

std::size_t longest_name_in(const std::string& folder) {
    constexpr long most = 255;
    // pathconf answers -1 when the limit is unknown or the call fails; 255 is used then, and a
    // larger reported limit is capped at 255.
    const long reported = ::pathconf(folder.empty() ? "/" : folder.c_str(), _PC_NAME_MAX);
    return static_cast<std::size_t>(reported > 0 ? std::min(reported, most) : most);
}

std::string_view cut_at_character(std::string_view name, std::size_t most) {
    if (name.size() <= most) return name;
    // Scanning starts at name[most], the first byte dropped. Example: bytes 61 C3 A9 cut at 2 find
    // A9 to be a continuation byte, so end becomes 1 and only "a" is kept.
    std::size_t end = most;
    // A byte 10xxxxxx continues the character before it: the cut goes before that character.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

std::string random_letters(std::size_t count) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, seeded once, so concurrent callers never share its state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out += letters[pick(random)];
    return out;
}

std::string temporary_path_beside(std::string_view target, std::string_view tag, std::size_t random,
                                  bool with_name, std::size_t longest) {
    const std::size_t slash = target.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : target.substr(0, slash);
    const std::string_view name =
        slash == std::string_view::npos ? target : target.substr(slash + 1);
    std::string out;
    out.reserve(target.size() + tag.size() + random + 3);
    if (slash != std::string_view::npos) {
        out.append(folder);
        out += '/';
    }
    out += '.';
    if (with_name) {
        // A longest of 0 asks the volume: a bare name asks about ".", and a target such as "/x"
        // asks about "/".
        if (longest == 0)
            longest = longest_name_in(slash == std::string_view::npos ? std::string(".")
                                      : folder.empty()                ? std::string("/")
                                                                      : std::string(folder));
        // around counts the leading dot, the dot after the name, the tag and the random letters;
        // for example, with longest 255, a 4-byte tag and 8 letters, the name is cut to 241 bytes.
        const std::size_t around = 2 + tag.size() + random;
        out.append(cut_at_character(name, longest > around ? longest - around : 0));
        out += '.';
    }
    // Example: target "/d/f.txt", tag "sv" and 6 letters give "/d/.f.txt.sv" followed by the
    // letters.
    out.append(tag);
    out.append(random_letters(random));
    return out;
}

}  // namespace osb
