/*
 * Accepts text that is empty or one optionally signed integer padded by spaces, tabs or line
 * breaks.
 */
#include "app/only_integer_formatter.h"

bool OnlyIntegerValueFormatter::isPartialStringValid(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    while (i < text.size() && space(text[i])) ++i;
    // White space alone is refused: "  " fails while "" passes.
    if (i == text.size()) return text.empty();
    if (text[i] == '+' || text[i] == '-') ++i;
    std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // A lone sign such as "-" has no digits and is refused.
    if (i == digits) return false;
    while (i < text.size() && space(text[i])) ++i;
    return i == text.size();
}
