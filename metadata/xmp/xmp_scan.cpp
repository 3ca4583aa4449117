#include "metadata/xmp_scan.h"

#include <cinttypes>
#include <cstdio>

#include "metadata/key_constants.h"
#include "metadata/xmp/exempi.h"

namespace meta {
namespace {

// Deepest element nesting that a packet may have: real packets nest about ten deep, and the
// toolkit parses nested elements recursively (a packet nested 100,000 deep overflows the
// stack, and the time grows with the square of the depth).
constexpr std::size_t max_element_depth = 100;

// The property text (paths and values) that one packet may give: a few times the packet's
// size. Each property's path repeats the names of the structures around it, so a packet of
// long names nested around many fields would otherwise give the square of its size.
constexpr std::uint64_t max_text_per_packet_byte = 4;
constexpr std::uint64_t text_allowance = 1u << 20;

// Skips from `at` to just after `end` (or to the end of the bytes).
std::size_t skip_past(std::string_view text, std::size_t at, std::string_view end) {
    const std::size_t found = text.find(end, at);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// Whether the packet's elements nest deeper than `limit`: start tags count one level down,
// end tags one up; empty elements, comments, CDATA sections, processing instructions and
// declarations count nothing; quoted attribute values may hold ">".
bool nested_deeper_than(bytes_view packet, std::size_t limit) {
    const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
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
            if (i >= text.size()) break;
            if (text[i - 1] != '/' && ++depth > limit) return true;
            at = i + 1;
        }
    }
    return false;
}

}  // namespace

void print_xmp_error(long id, std::string_view message) {
    std::printf("## Caught XMP error\n   #%ld : %.*s\n", id, static_cast<int>(message.size()),
                message.data());
}

bool scan_xmp_packet(bytes_view packet, std::uint64_t file_offset, std::uint64_t second_offset,
                     std::string_view label, tag_list& tags) {
    const int label_length = static_cast<int>(label.size());
    if (second_offset > 0)
        std::printf("XMP from %.*s, file offset 0x%" PRIX64 "-%.8" PRIX64 ", size %zu\n",
                    label_length, label.data(), second_offset, file_offset, packet.size());
    else
        std::printf("XMP from %.*s, file offset 0x%" PRIX64 ", size %zu\n", label_length,
                    label.data(), file_offset, packet.size());

    if (nested_deeper_than(packet, max_element_depth)) {
        std::printf("** XMP packet nested more than %zu elements deep, not read **\n\n",
                    max_element_depth);
        return false;
    }
    exempi::session session;
    if (!session.started()) {
        const auto e = exempi::last_error();
        print_xmp_error(e.id, e.message);
        return false;
    }
    exempi::object xmp(xmp_new(reinterpret_cast<const char*>(packet.data()), packet.size()));
    if (!xmp) {
        const auto e = exempi::last_error();
        print_xmp_error(e.id, e.message);
        return false;
    }
    exempi::iterator it(xmp_iterator_new(xmp.get(), nullptr, nullptr, XMP_ITER_PROPERTIES));
    if (!it) {
        const auto e = exempi::last_error();
        print_xmp_error(e.id, e.message);
        return false;
    }
    exempi::string schema = exempi::new_string();
    exempi::string path = exempi::new_string();
    exempi::string value = exempi::new_string();
    std::uint64_t text_left = text_allowance + max_text_per_packet_byte * packet.size();
    while (xmp_iterator_next(it.get(), schema.get(), path.get(), value.get(), nullptr)) {
        const std::string_view key = exempi::view(path);
        if (key.empty()) continue;  // a schema node
        const std::string_view text = exempi::view(value);
        if (key.size() + text.size() > text_left) {
            std::printf("** XMP properties outgrow their packet, the rest is left out **\n\n");
            break;
        }
        text_left -= key.size() + text.size();
        tags.emplace_back(keys::group::xmp, key, text, "string", "");
    }
    return true;
}

}  // namespace meta
