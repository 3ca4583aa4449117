/*
 * Measures how deeply a packet's elements nest by scanning forward for '<' without parsing the
 * XML. Comments, CDATA sections, processing instructions and declarations are skipped whole, up to
 * their closers; an unclosed one runs to the end of the text. End tags lower the depth, never
 * below zero. Start tags raise it unless they end with "/>". The scan returns at the first level
 * past the limit, so it never reads further than that.
 */
#include "metadata/xmp/xmp_nesting.h"

namespace meta {
namespace {

// Skips from `at` to just after `end` (or to the end of the text).
std::size_t skip_past(std::string_view text, std::size_t at, std::string_view end) {
    const std::size_t found = text.find(end, at);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

}  // namespace

bool xmp_nested_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = skip_past(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = skip_past(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = skip_past(text, at + 2, "?>");
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            at = skip_past(text, at + 2, ">");
        } else if (rest.starts_with("<!")) {
            at = skip_past(text, at + 2, ">");
        } else {
            // A start tag: up to its ">" outside quotes; "/>" ends an empty element.
            char quote = 0;
            std::size_t i = at + 1;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A start tag with no closing '>' before the text ends adds no level, and the scan
            // ends there.
            if (i >= text.size()) break;
            // Example: with limit 100, the 101st open start tag that is still unclosed makes this
            // return true.
            if (text[i - 1] != '/' && ++depth > limit) return true;
            at = i + 1;
        }
    }
    return false;
}

}  // namespace meta
