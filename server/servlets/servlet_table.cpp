/*
 * Tests a whole path against a pattern of "*" and "?", for the path table's pattern rule.
 */
#include "server/servlets/servlet_table.h"

bool likeMatch(std::string_view pattern, std::string_view text) {
    // Greedy matching with one backtrack point for the last "*": linear in practice.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]) &&
            pattern[p] != '*') {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a star, the star takes one more text byte and matching resumes
            // just past it.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match the empty rest of the text.
    return p == pattern.size();
}
