/*
 * Splits a tag's value text into words from its front, reads a word as a decimal, octal or
 * hexadecimal number, and cuts list values into their non-blank items.
 */
#include "metadata/writer/tag_tokens.h"

#include "foundation/text.h"

namespace meta {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// The blank after the token stays in value and is skipped by the next call; a value of only blanks
// gives an empty token and an empty value.
void take_token(std::string& out, std::string& value) {
    std::size_t start = 0;
    while (start < value.size() && is_blank(value[start])) ++start;
    std::size_t end = start;
    while (end < value.size() && !is_blank(value[end])) ++end;
    out = value.substr(start, end - start);
    value.erase(0, end);
}

std::optional<std::uint32_t> take_number(std::string& value) {
    std::string token;
    take_token(token, value);
    if (token.empty()) return 0;
    unsigned base = 10;
    std::string_view digits = token;
    // "0" alone stays decimal; "0x" with no digits falls to octal and fails on the x; "08" fails
    // because 8 is not below the base.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
        digits.remove_prefix(1);
    }
    std::uint64_t n = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (d >= base) return std::nullopt;
        n = n * base + d;
        // Checked after each digit, so n always fits 64 bits before the next multiply by at most
        // 16.
        if (n > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> out;
    for (std::string& item : osb::split_any(value, {";", ","}))
        if (item.find_first_not_of(" \t\n\r") != std::string::npos) out.push_back(std::move(item));
    return out;
}

}  // namespace meta
