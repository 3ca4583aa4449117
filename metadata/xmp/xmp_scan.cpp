#include "metadata/xmp_scan.h"

#include <cinttypes>
#include <cstdio>

#include "metadata/key_constants.h"
#include "metadata/xmp/exempi.h"

namespace meta {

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
    while (xmp_iterator_next(it.get(), schema.get(), path.get(), value.get(), nullptr)) {
        const std::string_view key = exempi::view(path);
        if (key.empty()) continue;  // a schema node
        tags.emplace_back(keys::group::xmp, key, exempi::view(value), "string", "");
    }
    return true;
}

}  // namespace meta
