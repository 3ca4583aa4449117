#include "metadata/xmp/xmp_scan.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "foundation/log.h"
#include "metadata/key_constants.h"
#include "metadata/xmp/exempi.h"
#include "metadata/xmp/language_pairs.h"
#include "metadata/xmp/xmp_nesting.h"
#include "metadata/xmp/xmp_text.h"

namespace meta {
namespace {

// The property text (paths and values) that one packet may give: a few times the size of the
// packet's UTF-8 text. Each property's path repeats the names of the structures around it, so
// a packet of long names nested around many fields would otherwise give the square of its size.
constexpr std::uint64_t max_text_per_packet_byte = 4;
constexpr std::uint64_t text_allowance = 1u << 20;

}  // namespace

void print_xmp_error(long id, std::string_view message) {
    osb::logf(osb::log_level::warning, "metadata", "## Caught XMP error\n   #%ld : %.*s", id,
              static_cast<int>(message.size()), message.data());
}

bool scan_xmp_packet(bytes_view packet, std::uint64_t file_offset, std::uint64_t second_offset,
                     std::string_view label, tag_list& tags) {
    const int label_length = static_cast<int>(label.size());
    if (second_offset > 0)
        osb::logf(osb::log_level::debug, "metadata",
                  "XMP from %.*s, file offset 0x%" PRIX64 "-%.8" PRIX64 ", size %zu", label_length,
                  label.data(), second_offset, file_offset, packet.size());
    else
        osb::logf(osb::log_level::debug, "metadata",
                  "XMP from %.*s, file offset 0x%" PRIX64 ", size %zu", label_length, label.data(),
                  file_offset, packet.size());

    std::string decoded;
    const std::optional<std::string_view> text = packet_utf8(packet, decoded);
    if (!text) {
        print_xmp_error(exempi::bad_unicode, exempi::error_text(exempi::bad_unicode));
        return false;
    }
    if (xmp_nested_deeper_than(*text)) {
        osb::logf(osb::log_level::warning, "metadata",
                  "** XMP packet nested more than %zu elements deep, not read **",
                  max_xmp_element_depth);
        return false;
    }
    exempi::session session;
    if (!session.started()) {
        const auto e = exempi::last_error();
        print_xmp_error(e.id, e.message);
        return false;
    }
    // The toolkit's parse costs about as much for a blank as for markup: the padding goes.
    std::string joined;
    const std::string_view parsed = packet_without_padding(*text, joined);
    exempi::object xmp(xmp_new(parsed.data(), parsed.size()));
    if (!xmp) {
        const auto e = exempi::last_error();
        print_xmp_error(e.id, e.message);
        return false;
    }
    restore_language_pairs(xmp.get(), *text);
    exempi::iterator it(xmp_iterator_new(xmp.get(), nullptr, nullptr, XMP_ITER_PROPERTIES));
    if (!it) {
        const auto e = exempi::last_error();
        print_xmp_error(e.id, e.message);
        return false;
    }
    exempi::string schema = exempi::new_string();
    exempi::string path = exempi::new_string();
    exempi::string value = exempi::new_string();
    std::uint64_t text_left = text_allowance + max_text_per_packet_byte * text->size();
    while (xmp_iterator_next(it.get(), schema.get(), path.get(), value.get(), nullptr)) {
        const std::string_view key = exempi::view(path);
        if (key.empty()) continue;  // a schema node
        const std::string_view property = exempi::view(value);
        if (key.size() + property.size() > text_left) {
            osb::log(osb::log_level::warning, "metadata",
                     "** XMP properties outgrow their packet, the rest is left out **");
            break;
        }
        text_left -= key.size() + property.size();
        tags.emplace_back(keys::group::xmp, key, property, "string", "");
    }
    return true;
}

}  // namespace meta
